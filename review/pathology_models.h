#pragma once

#include "records/pathology.h"
#include "records/report_record.h"
#include "review/history_models.h"

#include <QDate>
#include <span>
#include <vector>

namespace korvela {

// The days back from today the work queue looks for examinations still waiting for their result.
inline constexpr int kWorkQueueDays = 180;

// What the 病理结果 tab shows, read in one job: the department's work queue and, once a patient is
// chosen, that patient's reports and pathology results.
struct PathologyView
{
    // Examinations of the last kWorkQueueDays days graded 4 or 5 (X线 or 超声) whose patient has no
    // result dated on or after them, the longest waiting first.
    std::vector<ReportRecord> queue;
    // The screening number chosen, trimmed; empty when none is.
    QString number;
    // Its reports (found as the save finds a number), newest first, and its results by date.
    std::vector<ReportRecord> reports;
    std::vector<PathologyResult> results;

    // Reads the queue as of `today`, and the patient of `number` when it is not blank.
    static Result<PathologyView> read(ReportDatabase& db, const QString& number, const QDate& today);

    // The statements read() runs: the reports of a screening number, and the examinations the queue
    // is chosen from, each with the date of the patient's latest result (`latest`).
    static Statement reportsOf(SqlDialect dialect, const QString& number);
    static Statement queueCandidates(SqlDialect dialect, const QDate& today);
};

// Reports, a row each, in the columns of the fields given.
class ExaminationModel final : public TextTableModel
{
public:
    explicit ExaminationModel(std::span<const Field> columns, QObject* parent = nullptr);

    void setExaminations(std::vector<ReportRecord> examinations);
    const std::vector<ReportRecord>& examinations() const { return m_examinations; }

private:
    std::span<const Field> m_columns;
    std::vector<ReportRecord> m_examinations;
};

// A patient's pathology results: 取材日期, 取材方式, 病理结果, 侧别, 备注, 录入人, 录入时间.
class PathologyModel final : public TextTableModel
{
public:
    explicit PathologyModel(QObject* parent = nullptr);

    void setResults(std::vector<PathologyResult> results);
    const std::vector<PathologyResult>& results() const { return m_results; }

private:
    std::vector<PathologyResult> m_results;
};

} // namespace korvela
