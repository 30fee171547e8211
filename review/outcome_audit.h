#pragma once

#include "core/database.h"
#include "review/grade_audit.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace korvela {

// The grade an examination is judged by: X线 (A8), 超声 (A9), or either of the two.
enum class GradeRead { XRay, Ultrasound, Either };

// What the medical audit is asked for: the examinations of a period, judged by a grade, of one
// physician (as the save tells names apart) or of all when empty, as of `today`.
struct OutcomeQuery
{
    AuditPeriod period;
    GradeRead grade = GradeRead::XRay;
    QString physician;
    QDate today;
};

// A figure as its two counts; shown as "3/412 = 0.73%", never as the bare share.
struct Ratio
{
    int part = 0;
    int whole = 0;
};

// The figures of the audit, in the order its table shows them.
enum class OutcomeMeasure { Recall, Ppv1, Ppv2, Ppv3, Cdr, Sensitivity, Specificity, InSitu };
inline constexpr int kOutcomeMeasures = 8;

// An examination counted (graded 0 to 5) is positive at grade 0, 4 or 5 and sent for biopsy at 4
// or 5; it had a cancer when a result 导管原位癌 or 浸润性癌 was taken from its day to 365 days after
// it, before the patient's next examination.
struct OutcomeFigures
{
    // As most of the physician's examinations write the name, trimmed; empty when none was written.
    QString physician;
    int examinations = 0;
    // Graded 6, ungraded or 其它: not counted.
    int notCounted = 0;
    int counted = 0;
    int positive = 0;
    int biopsyAdvised = 0;
    int truePositive = 0;
    int falsePositive = 0;
    int trueNegative = 0;
    int falseNegative = 0;
    // Of the examinations graded 4 or 5: those with a cancer, those with any biopsy result.
    int biopsyAdvisedCancer = 0;
    int biopsyAdvisedSampled = 0;
    // Cancers whose every cancer result was 导管原位癌.
    int inSituCancer = 0;

    Ratio measure(OutcomeMeasure m) const;
    OutcomeFigures& operator+=(const OutcomeFigures& other);
};

// An examination listed below the figures: a false negative, its detail the cancer results of its
// window ("2025-03-01 浸润性癌"); or one lost to follow-up as of today, graded 4 or 5 with no
// pathology result within 90 days of it or graded 0 with no later examination within 90 days, its
// detail what is missing.
struct ListedExamination
{
    QString number;
    QDate examined;
    QString physician;
    QString grade;
    QString detail;
};

struct OutcomeAudit
{
    OutcomeQuery query;
    // By name (Chinese order); the examinations without a physician last.
    std::vector<OutcomeFigures> physicians;
    OutcomeFigures total;
    QStringList warnings;
    // By examination day, then number.
    std::vector<ListedExamination> falseNegatives;
    std::vector<ListedExamination> lost;

    // Reads the audit with two statements: the examinations with each one's next, the pathology
    // results that may fall in their windows.
    static Result<OutcomeAudit> read(ReportDatabase& db, const OutcomeQuery& query);
    static std::vector<Statement> statements(SqlDialect dialect, const OutcomeQuery& query);
};

// The acceptable range of a figure, in percent (CDR in per mille); either end may be open, and a
// figure without a range has neither.
struct AcceptableRange
{
    std::optional<double> low;
    std::optional<double> high;

    bool contains(double value) const { return (!low || value >= *low) && (!high || value <= *high); }
};

// The ranges of the figures, by OutcomeMeasure, and the note to show when the file could not be used.
struct AcceptableRanges
{
    std::array<AcceptableRange, kOutcomeMeasures> ranges;
    QString note;

    const AcceptableRange& operator[](OutcomeMeasure m) const { return ranges[std::size_t(m)]; }

    // Sensitivity >= 75 %, specificity 88-95 %, recall 5-12 %, CDR >= 2.5 ‰, PPV1 3-8 %, PPV2 20-40 %.
    static AcceptableRanges defaults();
    // The file's lines "key = low-high", "key = low-", "key = -high" and "# comments"; a figure the
    // file leaves out keeps its default. A missing file or a line that is none of these gives the
    // defaults with the note naming the file (and the line).
    static AcceptableRanges read(const QString& path);
};

// Data/audit-ranges.conf of the program folder.
QString acceptableRangesFile(const QString& programFolder);

// One cell of the audit table; `outside` when its figure lies outside its range.
struct OutcomeCell
{
    QString text;
    bool outside = false;
};

// The columns of the audit table and one of its rows: "3/412 = 0.73%（5–12%）", a figure outside
// its range with ※ after it.
QStringList outcomeHeaders();
std::vector<OutcomeCell> outcomeRow(const OutcomeFigures& figures, const QString& name,
                                    const AcceptableRanges& ranges);
// The mark after a figure outside its range.
QString outsideMark();
// The range as the table writes it: "5–12%", "≥75%", "≤8%", empty without one.
QString rangeText(OutcomeMeasure measure, const AcceptableRange& range);

// The columns of a list, the last captioned `detail`, and one of its rows.
QStringList listedHeaders(const QString& detail);
QStringList listedRow(const ListedExamination& entry);

} // namespace korvela
