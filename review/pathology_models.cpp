#include "review/pathology_models.h"

#include "records/report_sql.h"
#include "review/follow_up.h"
#include "review/grade_audit.h"

#include <functional>
#include <memory>

namespace korvela {

namespace {

// The fields an examination is shown with, as read from table A.
constexpr Field kReadFields[] = {Field::ExamDate,        Field::ScreeningNumber, Field::PatientName,
                                 Field::XRayGrade,       Field::UltrasoundGrade, Field::RecommendedHandling,
                                 Field::Physician};

QString readColumns()
{
    QStringList columns;
    for (Field field : kReadFields)
        columns << ReportSql::column(field);
    return columns.join(u", ");
}

QStringList fieldHeaders(std::span<const Field> columns)
{
    QStringList headers;
    for (Field field : columns)
        headers << QString::fromUtf16(fieldInfo(field).label);
    return headers;
}

QStringList pathologyHeaders()
{
    QStringList headers;
    for (PathologyField field : {PathologyField::Date, PathologyField::Procedure, PathologyField::Result,
                                 PathologyField::Side, PathologyField::Note})
        headers << pathologyCaption(field);
    return headers << QStringLiteral("录入人") << QStringLiteral("录入时间");
}

// Runs `statement` and gives the reports of its rows that `keep` keeps (given the report and the
// row it was read from).
Result<std::vector<ReportRecord>>
readExaminations(ReportDatabase& db, const Statement& statement,
                 const std::function<bool(const ReportRecord&, const ResultSet&)>& keep)
{
    const std::unique_ptr<ResultSet> rows = db.createResultSet();
    if (Status s = rows->open(statement); !s)
        return s.failure();
    std::vector<ReportRecord> read;
    for (; rows->hasCurrentRow(); (void)rows->moveNext()) {
        ReportRecord record;
        for (Field field : kReadFields) {
            Result<Value> v = rows->field(fieldColumn(field));
            if (!v)
                return v.failure();
            if (field == Field::ExamDate)
                record.examDate = examinationDate(*v);
            else
                record[field] = valueToText(*v);
        }
        if (keep(record, *rows))
            read.push_back(std::move(record));
    }
    return read;
}

bool gradedFourOrFive(const QString& grade)
{
    const GradeBucket bucket = gradeBucket(grade);
    return bucket == GradeBucket::G4 || bucket == GradeBucket::G5;
}

} // namespace

Statement PathologyView::reportsOf(SqlDialect dialect, const QString& number)
{
    const ReportSql sql(dialect);
    return {QStringLiteral("SELECT %1 FROM A WHERE %2 ORDER BY %3").arg(readColumns(), sql.keyCondition(1), sql.foundOrder()),
            {sql.keyArgument(number)}};
}

Statement PathologyView::queueCandidates(SqlDialect dialect, const QDate& today)
{
    // The latest result of each candidate's patient is found through the results' index, which
    // begins with the number's key; the grades and that date are compared here, as the audit reads
    // the grades.
    const ReportSql sql(dialect);
    const QString r = QStringLiteral("R");
    return {QStringLiteral("SELECT %1, (SELECT max(P.procedure_date) FROM pathology AS P WHERE %2 = %3) AS latest"
                           " FROM A AS R WHERE %4 AND %5 >= ?1 ORDER BY %5, R.rowid")
                .arg(readColumns(), sql.numberKey(QStringLiteral("P.number")), sql.key(r), ReportSql::findable(r),
                     sql.day(r)),
            {today.addDays(-kWorkQueueDays).toString(Qt::ISODate)}};
}

Result<PathologyView> PathologyView::read(ReportDatabase& db, const QString& number, const QDate& today)
{
    PathologyView view;
    const QString latestColumn = QStringLiteral("latest");
    Result<std::vector<ReportRecord>> queue = readExaminations(
        db, queueCandidates(db.dialect(), today), [&](const ReportRecord& exam, const ResultSet& row) {
            if (!exam.examDate || trimBlanks(exam[Field::ScreeningNumber]).isEmpty() ||
                !(gradedFourOrFive(exam[Field::XRayGrade]) || gradedFourOrFive(exam[Field::UltrasoundGrade])))
                return false;
            const Result<Value> latest = row.field(latestColumn);
            const QString latestDay = latest ? valueToText(*latest) : QString();
            return latestDay < exam.examDate->toString(Qt::ISODate);
        });
    if (!queue)
        return queue.failure();
    view.queue = std::move(*queue);
    view.number = trimBlanks(number);
    if (view.number.isEmpty())
        return view;
    Result<std::vector<ReportRecord>> reports =
        readExaminations(db, reportsOf(db.dialect(), view.number), [](const ReportRecord&, const ResultSet&) { return true; });
    if (!reports)
        return reports.failure();
    view.reports = std::move(*reports);
    Result<std::vector<PathologyResult>> results = PathologyStore(db).ofNumber(view.number);
    if (!results)
        return results.failure();
    view.results = std::move(*results);
    return view;
}

ExaminationModel::ExaminationModel(std::span<const Field> columns, QObject* parent)
    : TextTableModel(fieldHeaders(columns), parent)
    , m_columns(columns)
{
}

void ExaminationModel::setExaminations(std::vector<ReportRecord> examinations)
{
    m_examinations = std::move(examinations);
    std::vector<QStringList> rows;
    rows.reserve(m_examinations.size());
    for (const ReportRecord& exam : m_examinations) {
        QStringList row;
        for (Field field : m_columns)
            row << fieldText(exam, fieldInfo(field));
        rows.push_back(std::move(row));
    }
    setRows(std::move(rows));
}

PathologyModel::PathologyModel(QObject* parent)
    : TextTableModel(pathologyHeaders(), parent)
{
}

void PathologyModel::setResults(std::vector<PathologyResult> results)
{
    m_results = std::move(results);
    std::vector<QStringList> rows;
    rows.reserve(m_results.size());
    for (const PathologyResult& r : m_results)
        rows.push_back({r.date.toString(Qt::ISODate), r.procedure, r.result, r.side, r.note, r.enteredBy,
                        localTimeText(QDateTime::fromString(r.enteredAt, Qt::ISODateWithMs))});
    setRows(std::move(rows));
}

} // namespace korvela
