#include "review/grade_audit.h"

#include "records/report_sql.h"
#include "review/follow_up.h"
#include "review/physician_groups.h"
#include "review/result_rows.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace korvela {

GradeBucket gradeBucket(const Value& stored)
{
    const QString text = trimBlanks(valueToText(stored));
    if (text.isEmpty())
        return GradeBucket::Ungraded;
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'6')
        return GradeBucket(text[0].unicode() - u'0');
    return GradeBucket::Other;
}

QString gradeBucketName(GradeBucket bucket)
{
    switch (bucket) {
    case GradeBucket::Ungraded:
        return QStringLiteral("未评");
    case GradeBucket::Other:
        return QStringLiteral("其它");
    default:
        return QString::number(int(bucket));
    }
}

int GradeCounts::graded() const
{
    int n = 0;
    for (int b = int(GradeBucket::G0); b <= int(GradeBucket::G6); ++b)
        n += counts[std::size_t(b)];
    return n;
}

int GradeCounts::workUp() const
{
    return (*this)[GradeBucket::G0] + (*this)[GradeBucket::G4] + (*this)[GradeBucket::G5];
}

GradeCounts& GradeCounts::operator+=(const GradeCounts& other)
{
    for (std::size_t b = 0; b < counts.size(); ++b)
        counts[b] += other.counts[b];
    return *this;
}

PhysicianFigures& PhysicianFigures::operator+=(const PhysicianFigures& other)
{
    reports += other.reports;
    xray += other.xray;
    ultrasound += other.ultrasound;
    followUpsDue += other.followUpsDue;
    followUpsDone += other.followUpsDone;
    return *this;
}

AuditPeriod monthPeriod(int year, int month)
{
    const QDate first(year, month, 1);
    return {first, first.addMonths(1).addDays(-1)};
}

AuditPeriod quarterPeriod(int year, int quarter)
{
    const QDate first(year, 3 * (quarter - 1) + 1, 1);
    return {first, first.addMonths(3).addDays(-1)};
}

AuditPeriod yearPeriod(int year)
{
    return {QDate(year, 1, 1), QDate(year, 12, 31)};
}

namespace {

QString day(const QDate& d)
{
    return d.toString(Qt::ISODate);
}

QDate firstOfMonth(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
}

} // namespace

QString examinedInPeriod(const ReportSql& sql, const QString& row)
{
    const QString date = ReportSql::column(Field::ExamDate, row);
    return QStringLiteral("%1 AND %2 >= ?1 AND %2 < ?2 AND %3").arg(ReportSql::findable(row), date, sql.isDay(row));
}

std::vector<Statement> GradeAudit::statements(SqlDialect dialect, const AuditPeriod& period)
{
    const ReportSql sql(dialect);
    const std::vector<Value> days{day(period.from), day(period.to.addDays(1))};
    const QString physician = ReportSql::column(Field::Physician), xray = ReportSql::column(Field::XRayGrade),
                  ultrasound = ReportSql::column(Field::UltrasoundGrade),
                  examined = ReportSql::column(Field::ExamDate);
    // A follow-up due in the period was asked for 3 to 12 months before it: from the first day of
    // the month a year before the period's first month to the end of the month three months
    // before its last.
    const std::vector<Value> asked{day(firstOfMonth(period.from).addMonths(-12)),
                                   day(firstOfMonth(period.to).addMonths(-2))};
    return {
        // Every spelling of a physician a group of its own, so the name shown is the commonest one.
        {QStringLiteral("SELECT %1 AS physician, %2 AS xray, %3 AS ultrasound, count(*) AS reports FROM A"
                        " WHERE %4 GROUP BY %5, %2, %3")
             .arg(physician, xray, ultrasound, examinedInPeriod(sql), sql.asStored(Field::Physician)),
         days},
        {QStringLiteral("SELECT %1 AS month, count(*) AS reports FROM A WHERE %2 GROUP BY %1")
             .arg(sql.month(), examinedInPeriod(sql)),
         days},
        {QStringLiteral("SELECT %1 AS physician, %2 AS examined, %3 AS follow, %4 AS done FROM A AS R"
                        " WHERE %5 AND %6 AND %2 >= ?1 AND %2 < ?2")
             .arg(physician, examined, followUpOptionsValue(), laterReportCondition(sql),
                  ReportSql::findable(), asksForFollowUp()),
         asked},
    };
}

Result<GradeAudit> GradeAudit::read(ReportDatabase& db, const AuditPeriod& period)
{
    const std::vector<Statement> statements = GradeAudit::statements(db.dialect(), period);
    GradeAudit audit;
    audit.period = period;

    // The figures of a physician are summed over the spellings, and the name shown is the
    // spelling of most of the period's reports; the follow-ups weigh nothing.
    PhysicianGroups<PhysicianFigures> physicians;

    static const QString physician = QStringLiteral("physician"), xray = QStringLiteral("xray"),
                         ultrasound = QStringLiteral("ultrasound"), reports = QStringLiteral("reports"),
                         month = QStringLiteral("month"), examined = QStringLiteral("examined"),
                         follow = QStringLiteral("follow"), done = QStringLiteral("done");

    Status grades = eachRow(db, statements[0], [&](RowReader& row) {
        const int n = countValue(row(reports));
        PhysicianFigures& f = physicians.of(valueToText(row(physician)), n);
        f.reports += n;
        f.xray[gradeBucket(row(xray))] += n;
        f.ultrasound[gradeBucket(row(ultrasound))] += n;
    });
    if (!grades)
        return grades.failure();

    QHash<QString, int> perMonth;
    Status months = eachRow(
        db, statements[1], [&](RowReader& row) { perMonth[valueToText(row(month))] += countValue(row(reports)); });
    if (!months)
        return months.failure();
    for (QDate m = firstOfMonth(period.from); m <= period.to; m = m.addMonths(1))
        audit.reportsPerMonth.emplace_back(m, perMonth.value(m.toString(QStringLiteral("yyyy-MM"))));

    Status followUps = eachRow(db, statements[2], [&](RowReader& row) {
        const std::optional<QDate> date = examinationDate(row(examined));
        const int interval = followUpMonths(std::uint8_t(countValue(row(follow))));
        if (!date || interval == 0)
            return;
        const QDate due = dueDate(*date, interval);
        if (due < period.from || due > period.to)
            return;
        PhysicianFigures& f = physicians.of(valueToText(row(physician)), 0);
        ++f.followUpsDue;
        if (countValue(row(done)) != 0)
            ++f.followUpsDone;
    });
    if (!followUps)
        return followUps.failure();

    audit.physicians = physicians.take();
    for (const PhysicianFigures& f : audit.physicians)
        audit.total += f;
    return audit;
}

namespace {

QString share(int part, int whole)
{
    if (whole == 0)
        return QStringLiteral("—");
    return QString::number(100.0 * part / whole, 'f', 1) + u'%';
}

} // namespace

QStringList auditHeaders()
{
    QStringList headers{QStringLiteral("主检医师"), QStringLiteral("报告数")};
    for (const QString& kind : {QStringLiteral("X线"), QStringLiteral("超声")})
        for (int b = 0; b < kGradeBuckets; ++b)
            headers << kind + gradeBucketName(GradeBucket(b));
    headers << QStringLiteral("X线0/4/5级占比") << QStringLiteral("期内应随诊") << QStringLiteral("已随诊")
            << QStringLiteral("随诊完成率");
    return headers;
}

QStringList auditRow(const PhysicianFigures& f, const QString& name)
{
    QStringList row{name, QString::number(f.reports)};
    for (const GradeCounts* counts : {&f.xray, &f.ultrasound})
        for (int n : counts->counts)
            row << QString::number(n);
    row << share(f.xray.workUp(), f.xray.graded()) << QString::number(f.followUpsDue)
        << QString::number(f.followUpsDone) << share(f.followUpsDone, f.followUpsDue);
    return row;
}

QString physicianCaption(const QString& physician)
{
    return physician.isEmpty() ? QStringLiteral("（未填写）") : physician;
}

} // namespace korvela
