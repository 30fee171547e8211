#include "review/outcome_audit.h"

#include "records/pathology.h"
#include "records/report_sql.h"
#include "review/follow_up.h"
#include "review/physician_groups.h"
#include "review/result_rows.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <map>

namespace korvela {

Ratio OutcomeFigures::measure(OutcomeMeasure m) const
{
    switch (m) {
    case OutcomeMeasure::Recall:
        return {positive, counted};
    case OutcomeMeasure::Ppv1:
        return {truePositive, positive};
    case OutcomeMeasure::Ppv2:
        return {biopsyAdvisedCancer, biopsyAdvised};
    case OutcomeMeasure::Ppv3:
        return {biopsyAdvisedCancer, biopsyAdvisedSampled};
    case OutcomeMeasure::Cdr:
        return {truePositive, counted};
    case OutcomeMeasure::Sensitivity:
        return {truePositive, truePositive + falseNegative};
    case OutcomeMeasure::Specificity:
        return {trueNegative, trueNegative + falsePositive};
    case OutcomeMeasure::InSitu:
        return {inSituCancer, truePositive + falseNegative};
    }
    return {};
}

OutcomeFigures& OutcomeFigures::operator+=(const OutcomeFigures& o)
{
    examinations += o.examinations;
    notCounted += o.notCounted;
    counted += o.counted;
    positive += o.positive;
    biopsyAdvised += o.biopsyAdvised;
    truePositive += o.truePositive;
    falsePositive += o.falsePositive;
    trueNegative += o.trueNegative;
    falseNegative += o.falseNegative;
    biopsyAdvisedCancer += o.biopsyAdvisedCancer;
    biopsyAdvisedSampled += o.biopsyAdvisedSampled;
    inSituCancer += o.inSituCancer;
    return *this;
}

namespace {

// A cancer belongs to an examination from its day to this many days after it.
constexpr int kOutcomeDays = 365;
// A work-up is overdue this many days after the examination.
constexpr int kWorkUpDays = 90;
// Fewer positive examinations than this and a physician's figures say little.
constexpr int kFewPositives = 30;

QString day(const QDate& d)
{
    return d.toString(Qt::ISODate);
}

// How an examination is judged under the grade read.
struct Judged
{
    bool counted = false;
    bool positive = false;
    bool biopsyAdvised = false;
    QString grade;
};

bool isPositive(GradeBucket b)
{
    return b == GradeBucket::G0 || b == GradeBucket::G4 || b == GradeBucket::G5;
}

bool isBiopsyAdvised(GradeBucket b)
{
    return b == GradeBucket::G4 || b == GradeBucket::G5;
}

bool isCounted(GradeBucket b)
{
    return b >= GradeBucket::G0 && b <= GradeBucket::G5;
}

Judged judge(GradeRead read, GradeBucket xray, GradeBucket ultrasound)
{
    if (read != GradeRead::Either) {
        const GradeBucket b = read == GradeRead::XRay ? xray : ultrasound;
        return {isCounted(b), isPositive(b), isBiopsyAdvised(b), gradeBucketName(b)};
    }
    return {(isCounted(xray) || isCounted(ultrasound)) && xray != GradeBucket::G6 && ultrasound != GradeBucket::G6,
            isPositive(xray) || isPositive(ultrasound), isBiopsyAdvised(xray) || isBiopsyAdvised(ultrasound),
            QStringLiteral("X线%1/超声%2").arg(gradeBucketName(xray), gradeBucketName(ultrasound))};
}

// The grades, trimmed of blanks as gradeBucket() trims them, that are of a kind under the grade
// read: positive (0, 4, 5), sent for biopsy (4, 5).
QString gradeCondition(GradeRead read, const QString& digits)
{
    const QString in = QStringLiteral("trim(R.%1, ' ') IN (%2)");
    const QString xray = in.arg(ReportSql::column(Field::XRayGrade), digits),
                  ultrasound = in.arg(ReportSql::column(Field::UltrasoundGrade), digits);
    if (read == GradeRead::XRay)
        return xray;
    if (read == GradeRead::Ultrasound)
        return ultrasound;
    // Either: one of the two, and no 6 beside it.
    const QString six = QStringLiteral("coalesce(trim(R.%1, ' '), '') <> '6'");
    return QStringLiteral("(%1 OR %2) AND %3 AND %4")
        .arg(xray, ultrasound, six.arg(ReportSql::column(Field::XRayGrade)),
             six.arg(ReportSql::column(Field::UltrasoundGrade)));
}

const QString kPositiveDigits = QStringLiteral("'0', '4', '5'");
const QString kBiopsyDigits = QStringLiteral("'4', '5'");

// An examination the results or the lost list name.
struct Examination
{
    QString number;
    QDate examined;
    std::optional<QDate> next;
    QString physician;
    Judged judged;
};

struct PathologyRow
{
    QDate date;
    QString result;
};

// What the results of an examination's window say.
struct Outcome
{
    bool cancer = false;
    bool sampled = false;
    bool onlyInSitu = true;
    QStringList cancers;
};

// The results from the examination's day to 365 days after it, before the next examination: a
// result on the next examination's day is the next one's.
Outcome outcomeOf(const Examination& exam, const std::vector<PathologyRow>& results)
{
    QDate last = exam.examined.addDays(kOutcomeDays);
    if (exam.next && *exam.next <= last)
        last = exam.next->addDays(-1);
    Outcome o;
    for (const PathologyRow& r : results) {
        if (r.date < exam.examined || r.date > last)
            continue;
        if (isBiopsyResult(r.result))
            o.sampled = true;
        if (!isCancerResult(r.result))
            continue;
        o.cancer = true;
        o.onlyInSitu = o.onlyInSitu && r.result == QStringLiteral("导管原位癌");
        o.cancers << day(r.date) + u' ' + r.result;
    }
    return o;
}

} // namespace

std::vector<Statement> OutcomeAudit::statements(SqlDialect dialect, const OutcomeQuery& query)
{
    const ReportSql sql(dialect);
    const QString r = QStringLiteral("R"), s = QStringLiteral("S");
    const Value from = day(query.period.from), end = day(query.period.to.addDays(1));
    // The condition that R is an examination of the period (and of the physician, told apart as
    // the save tells screening numbers apart, bound after `args`).
    const auto examinations = [&](std::vector<Value>& args) {
        QString condition = QStringLiteral("%1 AND %2 <> ''").arg(examinedInPeriod(sql, r), sql.key(r));
        if (!query.physician.isEmpty()) {
            condition += u" AND " + sql.numberEquals(ReportSql::column(Field::Physician, r), int(args.size()) + 1);
            args.push_back(sql.keyArgument(query.physician));
        }
        return condition;
    };
    const QString examined = QStringLiteral("R.rowid AS id, %1 AS number, %2 AS examined, %3 AS physician, %4 AS xray,"
                                            " %5 AS ultrasound")
                                 .arg(ReportSql::column(Field::ScreeningNumber, r), sql.day(r),
                                      ReportSql::column(Field::Physician, r), ReportSql::column(Field::XRayGrade, r),
                                      ReportSql::column(Field::UltrasoundGrade, r));
    // The patient's next examination: the earliest later day among the reports with the number,
    // read from the key-and-day index alone as the follow-up list reads it (a date that is no day
    // has no calendar day and is no next examination).
    const QString next = QStringLiteral("(SELECT min(%1) FROM A AS S WHERE %2 AND %1 > %3)")
                             .arg(sql.calendarDay(s), sql.sameKey(s, r), sql.day(r));

    std::vector<Statement> statements;
    // The examinations by physician and grades: every spelling a group of its own, so the name
    // shown is the commonest one.
    std::vector<Value> args{from, end};
    QString condition = examinations(args);
    statements.push_back(
        {QStringLiteral("SELECT %1 AS physician, %2 AS xray, %3 AS ultrasound, count(*) AS examinations FROM A AS R"
                        " WHERE %4 GROUP BY %5, %2, %3")
             .arg(ReportSql::column(Field::Physician, r), ReportSql::column(Field::XRayGrade, r),
                  ReportSql::column(Field::UltrasoundGrade, r), condition, sql.asStored(Field::Physician)),
         args});
    // Every result of the period and the 365 days after it with each examination of its patient
    // in the period, read from the results to the reports' key index; the windows are cut here.
    args = {from, end, from, day(query.period.to.addDays(kOutcomeDays))};
    condition = examinations(args);
    const QString cross = dialect == SqlDialect::Sqlite ? QStringLiteral("CROSS JOIN") : QStringLiteral("JOIN");
    statements.push_back(
        {QStringLiteral("SELECT %1, %2 AS next, P.number AS taken_of, P.procedure_date AS taken, P.result AS result"
                        " FROM pathology AS P %3 A AS R ON %4 = %5"
                        " WHERE P.procedure_date >= ?3 AND P.procedure_date <= ?4 AND %6")
             .arg(examined, next, cross, sql.key(r), sql.numberKey(QStringLiteral("P.number")), condition),
         args});
    // The positive examinations whose 90 days are over: those sent for biopsy are looked up among
    // the results above, the others with their next examination.
    args = {from, end, day(query.today.addDays(-kWorkUpDays))};
    condition = examinations(args);
    statements.push_back(
        {QStringLiteral("SELECT %1, CASE WHEN %2 THEN NULL ELSE %3 END AS next FROM A AS R"
                        " WHERE %4 AND %5 < ?3 AND %6")
             .arg(examined, gradeCondition(query.grade, kBiopsyDigits), next, condition, sql.day(r),
                  gradeCondition(query.grade, kPositiveDigits)),
         args});
    return statements;
}

Result<OutcomeAudit> OutcomeAudit::read(ReportDatabase& db, const OutcomeQuery& query)
{
    const std::vector<Statement> statements = OutcomeAudit::statements(db.dialect(), query);
    static const QString idColumn = QStringLiteral("id"), numberColumn = QStringLiteral("number"),
                         examinedColumn = QStringLiteral("examined"), physicianColumn = QStringLiteral("physician"),
                         xrayColumn = QStringLiteral("xray"), ultrasoundColumn = QStringLiteral("ultrasound"),
                         nextColumn = QStringLiteral("next"), countColumn = QStringLiteral("examinations"),
                         takenOfColumn = QStringLiteral("taken_of"), takenColumn = QStringLiteral("taken"),
                         resultColumn = QStringLiteral("result");

    OutcomeAudit audit;
    audit.query = query;
    PhysicianGroups<OutcomeFigures> physicians;
    Status counts = eachRow(db, statements[0], [&](RowReader& row) {
        const int n = countValue(row(countColumn));
        OutcomeFigures& f = physicians.of(valueToText(row(physicianColumn)), n);
        const Judged j = judge(query.grade, gradeBucket(row(xrayColumn)), gradeBucket(row(ultrasoundColumn)));
        f.examinations += n;
        (j.counted ? f.counted : f.notCounted) += n;
        if (j.counted && j.positive)
            f.positive += n;
        if (j.counted && j.biopsyAdvised)
            f.biopsyAdvised += n;
    });
    if (!counts)
        return counts.failure();

    // The examinations by row id, with their results.
    std::map<std::int64_t, std::pair<Examination, std::vector<PathologyRow>>> withResults;
    const auto examination = [&](RowReader& row) {
        const std::optional<QDate> examined = examinationDate(row(examinedColumn));
        return Examination{valueToText(row(numberColumn)), examined.value_or(QDate()),
                           examinationDate(row(nextColumn)), valueToText(row(physicianColumn)),
                           judge(query.grade, gradeBucket(row(xrayColumn)), gradeBucket(row(ultrasoundColumn)))};
    };
    Status results = eachRow(db, statements[1], [&](RowReader& row) {
        const Value idValue = row(idColumn);
        const auto* id = std::get_if<std::int64_t>(&idValue);
        Examination exam = examination(row);
        const QDate taken = QDate::fromString(valueToText(row(takenColumn)), Qt::ISODate);
        // The server's key index holds the first 200 characters; the whole numbers are compared here.
        if (!id || !taken.isValid() || personKey(valueToText(row(takenOfColumn))) != personKey(exam.number))
            return;
        withResults.try_emplace(*id, std::move(exam), std::vector<PathologyRow>{})
            .first->second.second.push_back({taken, valueToText(row(resultColumn))});
    });
    if (!results)
        return results.failure();
    for (const auto& [id, examAndResults] : withResults) {
        const auto& [exam, rows] = examAndResults;
        if (!exam.judged.counted)
            continue;
        const Outcome o = outcomeOf(exam, rows);
        if (!o.cancer && !(exam.judged.biopsyAdvised && o.sampled))
            continue;
        OutcomeFigures& f = physicians.of(exam.physician, 0);
        if (o.cancer) {
            ++(exam.judged.positive ? f.truePositive : f.falseNegative);
            f.inSituCancer += o.onlyInSitu;
            if (!exam.judged.positive)
                audit.falseNegatives.push_back(
                    {exam.number, exam.examined, trimBlanks(exam.physician), exam.judged.grade, o.cancers.join(u'；')});
        }
        if (exam.judged.biopsyAdvised) {
            f.biopsyAdvisedCancer += o.cancer;
            f.biopsyAdvisedSampled += o.sampled;
        }
    }

    // Lost to follow-up once the 90 days are over: sent for biopsy without any result within them,
    // graded 0 without an examination within them.
    Status lost = eachRow(db, statements[2], [&](RowReader& row) {
        const Value idValue = row(idColumn);
        const auto* id = std::get_if<std::int64_t>(&idValue);
        const Examination exam = examination(row);
        const QDate workUp = exam.examined.addDays(kWorkUpDays);
        if (!id || !exam.examined.isValid())
            return;
        if (exam.judged.biopsyAdvised) {
            const auto found = withResults.find(*id);
            const bool any = found != withResults.end() &&
                             std::any_of(found->second.second.begin(), found->second.second.end(),
                                         [&](const PathologyRow& r) { return r.date >= exam.examined && r.date <= workUp; });
            if (!any)
                audit.lost.push_back({exam.number, exam.examined, trimBlanks(exam.physician), exam.judged.grade,
                                      QStringLiteral("90天内无病理结果")});
        } else if (!(exam.next && *exam.next <= workUp)) {
            audit.lost.push_back({exam.number, exam.examined, trimBlanks(exam.physician), exam.judged.grade,
                                  QStringLiteral("90天内无复查")});
        }
    });
    if (!lost)
        return lost.failure();

    audit.physicians = physicians.take();
    for (OutcomeFigures& f : audit.physicians) {
        f.falsePositive = f.positive - f.truePositive;
        f.trueNegative = f.counted - f.positive - f.falseNegative;
        audit.total += f;
    }
    const auto byDay = [](const ListedExamination& a, const ListedExamination& b) {
        return a.examined != b.examined ? a.examined < b.examined : a.number < b.number;
    };
    std::sort(audit.falseNegatives.begin(), audit.falseNegatives.end(), byDay);
    std::sort(audit.lost.begin(), audit.lost.end(), byDay);

    if (query.period.to.daysTo(query.today) < kOutcomeDays)
        audit.warnings << QStringLiteral("统计时期结束距今不足365天，其后的病理结果尚未齐全，阳性预测值、癌检出率、"
                                         "敏感度等可能偏低。");
    QStringList few;
    for (const OutcomeFigures& f : audit.physicians)
        if (f.positive < kFewPositives)
            few << QStringLiteral("%1（%2例）").arg(physicianCaption(f.physician)).arg(f.positive);
    if (!few.isEmpty())
        audit.warnings << QStringLiteral("阳性检查少于%1例，其指标不具统计意义：%2").arg(kFewPositives).arg(few.join(u'、'));
    return audit;
}

// ---------------------------------------------------------------------------------------------
// Acceptable ranges

namespace {

// The file's keys, by OutcomeMeasure.
constexpr const char* kRangeKeys[kOutcomeMeasures] = {"recall",      "ppv1",        "ppv2",   "ppv3", "cdr",
                                                      "sensitivity", "specificity", "in_situ"};

std::optional<double> bound(const QString& text, bool* ok)
{
    if (text.isEmpty())
        return std::nullopt;
    const double v = text.toDouble(ok);
    if (*ok && v < 0)
        *ok = false;
    return v;
}

// A line "key = low-high" (either end may be left out) into `ranges`; false when it is none.
bool parseRange(const QString& line, AcceptableRanges& ranges)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return false;
    const QString key = line.left(equals).trimmed();
    const auto known = std::find(std::begin(kRangeKeys), std::end(kRangeKeys), key.toStdString());
    const QStringList ends = line.mid(equals + 1).trimmed().split(u'-');
    if (known == std::end(kRangeKeys) || ends.size() != 2)
        return false;
    bool lowOk = true, highOk = true;
    AcceptableRange range{bound(ends[0].trimmed(), &lowOk), bound(ends[1].trimmed(), &highOk)};
    if (!lowOk || !highOk || (!range.low && !range.high) || (range.low && range.high && *range.low > *range.high))
        return false;
    ranges.ranges[std::size_t(known - std::begin(kRangeKeys))] = range;
    return true;
}

} // namespace

AcceptableRanges AcceptableRanges::defaults()
{
    AcceptableRanges d;
    const auto set = [&d](OutcomeMeasure m, std::optional<double> low, std::optional<double> high) {
        d.ranges[std::size_t(m)] = {low, high};
    };
    set(OutcomeMeasure::Recall, 5, 12);
    set(OutcomeMeasure::Ppv1, 3, 8);
    set(OutcomeMeasure::Ppv2, 20, 40);
    set(OutcomeMeasure::Cdr, 2.5, std::nullopt);
    set(OutcomeMeasure::Sensitivity, 75, std::nullopt);
    set(OutcomeMeasure::Specificity, 88, 95);
    return d;
}

AcceptableRanges AcceptableRanges::read(const QString& path)
{
    AcceptableRanges fallback = defaults();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fallback.note = QStringLiteral("未找到参考范围文件 %1，使用默认参考范围。").arg(path);
        return fallback;
    }
    AcceptableRanges ranges = defaults();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (!parseRange(line, ranges)) {
            fallback.note = QStringLiteral("参考范围文件 %1 第 %2 行无法识别（%3），使用默认参考范围。")
                                .arg(path)
                                .arg(i + 1)
                                .arg(line);
            return fallback;
        }
    }
    return ranges;
}

QString acceptableRangesFile(const QString& programFolder)
{
    return programFolder + QStringLiteral("/Data/audit-ranges.conf");
}

// ---------------------------------------------------------------------------------------------
// The tables

namespace {

QString unitOf(OutcomeMeasure m)
{
    return m == OutcomeMeasure::Cdr ? QStringLiteral("‰") : QStringLiteral("%");
}

QString number(double v)
{
    return QLocale::c().toString(v, 'g', 6);
}

} // namespace

QString outsideMark()
{
    return QStringLiteral("※");
}

QString rangeText(OutcomeMeasure m, const AcceptableRange& range)
{
    const QString unit = unitOf(m);
    if (range.low && range.high)
        return number(*range.low) + u'–' + number(*range.high) + unit;
    if (range.low)
        return u'≥' + number(*range.low) + unit;
    if (range.high)
        return u'≤' + number(*range.high) + unit;
    return {};
}

QStringList outcomeHeaders()
{
    return {QStringLiteral("主检医师"), QStringLiteral("检查数"),  QStringLiteral("未计入"),
            QStringLiteral("阳性"),     QStringLiteral("4–5级"),   QStringLiteral("真阳性"),
            QStringLiteral("假阳性"),   QStringLiteral("真阴性"),  QStringLiteral("假阴性"),
            QStringLiteral("召回率"),   QStringLiteral("PPV1"),    QStringLiteral("PPV2"),
            QStringLiteral("PPV3"),     QStringLiteral("癌检出率"), QStringLiteral("敏感度"),
            QStringLiteral("特异度"),   QStringLiteral("原位癌占比")};
}

std::vector<OutcomeCell> outcomeRow(const OutcomeFigures& f, const QString& name, const AcceptableRanges& ranges)
{
    std::vector<OutcomeCell> row{{name}};
    for (int n : {f.examinations, f.notCounted, f.positive, f.biopsyAdvised, f.truePositive,
                  f.falsePositive, f.trueNegative, f.falseNegative})
        row.push_back({QString::number(n)});
    for (int m = 0; m < kOutcomeMeasures; ++m) {
        const auto measure = OutcomeMeasure(m);
        const Ratio r = f.measure(measure);
        const AcceptableRange& range = ranges[measure];
        OutcomeCell cell{QStringLiteral("%1/%2 = ").arg(r.part).arg(r.whole)};
        if (r.whole == 0) {
            cell.text += u'—';
        } else {
            const double value = (measure == OutcomeMeasure::Cdr ? 1000.0 : 100.0) * r.part / r.whole;
            cell.text += QString::number(value, 'f', 2) + unitOf(measure);
            cell.outside = !range.contains(value);
        }
        if (const QString limits = rangeText(measure, range); !limits.isEmpty())
            cell.text += QStringLiteral("（%1）").arg(limits);
        if (cell.outside)
            cell.text += outsideMark();
        row.push_back(cell);
    }
    return row;
}

QStringList listedHeaders(const QString& detail)
{
    return {QStringLiteral("筛查编号"), QStringLiteral("检查日期"), QStringLiteral("主检医师"), QStringLiteral("评级"),
            detail};
}

QStringList listedRow(const ListedExamination& e)
{
    return {e.number, day(e.examined), physicianCaption(e.physician), e.grade, e.detail};
}

} // namespace korvela
