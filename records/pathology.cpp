#include "records/pathology.h"

#include "records/report_sql.h"

namespace korvela {

namespace {

const QString kCancerInSitu = QStringLiteral("导管原位癌");
const QString kInvasiveCancer = QStringLiteral("浸润性癌");
const QString kNotObtained = QStringLiteral("未取得/不满意");

// The columns a person gives, in PathologyField's order.
constexpr const char* kColumns[] = {"number", "procedure_date", "procedure", "result", "side", "note"};

// "number, procedure_date, ...", every column a person gives.
QString columnList()
{
    QStringList names;
    for (const char* column : kColumns)
        names << QLatin1String(column);
    return names.join(u", ");
}

QString dateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// "“X”不是 a、b、c 之一"
QString notOneOf(PathologyField field, const QString& value, const QStringList& allowed)
{
    return QStringLiteral("%1“%2”不是 %3 之一").arg(pathologyCaption(field), value, allowed.join(u'、'));
}

std::int64_t idOf(const Value& value)
{
    if (const auto* n = std::get_if<std::int64_t>(&value))
        return *n;
    return valueToText(value).toLongLong();
}

} // namespace

const QStringList& pathologyProcedures()
{
    static const QStringList list{QStringLiteral("细针抽吸"), QStringLiteral("空心针穿刺"), QStringLiteral("真空辅助活检"),
                                  QStringLiteral("手术切除"), QStringLiteral("其它")};
    return list;
}

const QStringList& pathologyResults()
{
    static const QStringList list{QStringLiteral("良性"), QStringLiteral("高危病变"), kCancerInSitu, kInvasiveCancer,
                                  kNotObtained};
    return list;
}

const QStringList& pathologySides()
{
    static const QStringList list{QStringLiteral("左"), QStringLiteral("右"), QStringLiteral("双侧")};
    return list;
}

bool isCancerResult(const QString& result) { return result == kCancerInSitu || result == kInvasiveCancer; }

bool isBiopsyResult(const QString& result) { return pathologyResults().contains(result) && result != kNotObtained; }

QString pathologyCaption(PathologyField field)
{
    static const char16_t* const captions[] = {u"筛查编号", u"取材日期", u"取材方式", u"病理结果", u"侧别", u"备注"};
    return QString::fromUtf16(captions[int(field)]);
}

QString pathologyProblem(const PathologyResult& result)
{
    if (trimBlanks(result.number).isEmpty())
        return pathologyCaption(PathologyField::Number) + QStringLiteral("为空");
    if (!result.date.isValid())
        return pathologyCaption(PathologyField::Date) + QStringLiteral("不是日期");
    if (!pathologyProcedures().contains(result.procedure))
        return notOneOf(PathologyField::Procedure, result.procedure, pathologyProcedures());
    if (!pathologyResults().contains(result.result))
        return notOneOf(PathologyField::Result, result.result, pathologyResults());
    if (!pathologySides().contains(result.side))
        return notOneOf(PathologyField::Side, result.side, pathologySides());
    return {};
}

Statement PathologySql::addNew(std::span<const PathologyResult> results) const
{
    Statement statement;
    QStringList rows;
    for (const PathologyResult& r : results) {
        const int first = int(statement.args.size()) + 1;
        rows << QStringLiteral("(?%1, ?%2, ?%3, ?%4, ?%5, ?%6)")
                    .arg(first)
                    .arg(first + 1)
                    .arg(first + 2)
                    .arg(first + 3)
                    .arg(first + 4)
                    .arg(first + 5);
        statement.args.insert(statement.args.end(), {r.number, dateText(r.date), r.procedure, r.result, r.side, r.note});
    }
    statement.sql = QStringLiteral("INSERT INTO pathology (%1) VALUES %2 ON CONFLICT DO NOTHING RETURNING id")
                        .arg(columnList(), rows.join(u", "));
    return statement;
}

// The row `row` equals the result bound from ?<firstParameter> on (the number's key, date,
// procedure, result, side, note).
QString PathologySql::sameAs(const QString& row, int first) const
{
    QString condition = ReportSql(m_dialect).numberEquals(row + QStringLiteral(".number"), first);
    for (int i = 1; i < kPathologyFields; ++i)
        condition += QStringLiteral(" AND %1.%2 = ?%3").arg(row, QLatin1String(kColumns[i])).arg(first + i);
    return condition;
}

Statement PathologySql::correct(const PathologyResult& r) const
{
    return {QStringLiteral("UPDATE pathology SET number = ?2, procedure_date = ?3, procedure = ?4, result = ?5, side = ?6, "
                           "note = ?7 WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM pathology q WHERE q.id <> ?1 AND %1) "
                           "RETURNING id")
                .arg(sameAs(QStringLiteral("q"), 8)),
            {r.id, r.number, dateText(r.date), r.procedure, r.result, r.side, r.note,
             ReportSql(m_dialect).keyArgument(r.number), dateText(r.date), r.procedure, r.result, r.side, r.note}};
}

Statement PathologySql::remove(std::int64_t id)
{
    return {QStringLiteral("DELETE FROM pathology WHERE id = ?1 RETURNING id"), {id}};
}

Statement PathologySql::exists(std::int64_t id)
{
    return {QStringLiteral("SELECT id FROM pathology WHERE id = ?1"), {id}};
}

QString PathologySql::valuesJson(const QString& row) const
{
    QStringList pairs;
    for (const char* column : {"number", "procedure_date", "procedure", "result", "side", "note", "entered_by", "entered_at"})
        pairs << QStringLiteral("'%1', %2.%1").arg(QLatin1String(column), row);
    return m_dialect == SqlDialect::Postgres ? QStringLiteral("json_build_object(%1)::text").arg(pairs.join(u", "))
                                             : QStringLiteral("json_object(%1)").arg(pairs.join(u", "));
}

Statement PathologySql::ofNumber(const QString& number) const
{
    const ReportSql sql(m_dialect);
    return {QStringLiteral("SELECT id, number, procedure_date, procedure, result, side, note, entered_by, entered_at "
                           "FROM pathology WHERE %1 ORDER BY procedure_date, id")
                .arg(sql.numberEquals(QStringLiteral("number"), 1)),
            {sql.keyArgument(number)}};
}

Result<int> PathologyStore::rowsOf(const Statement& statement)
{
    const std::unique_ptr<ResultSet> rows = m_db.createResultSet();
    if (Status s = rows->open(statement); !s)
        return s.failure();
    const int count = rows->recordCount();
    rows->close();
    return count;
}

Result<int> PathologyStore::add(std::span<const PathologyResult> results, const QString& action)
{
    for (const PathologyResult& r : results)
        if (const QString problem = pathologyProblem(r); !problem.isEmpty())
            return Failure{FailureCode::PathologyUnstorable, problem};
    if (Status s = m_db.begin(); !s)
        return s.failure();
    const auto rolledBack = [this](const Failure& failure) {
        (void)m_db.rollback();
        return failure;
    };
    if (!action.isEmpty())
        if (Status s = m_db.execute(ReportSql(m_db.dialect()).changeContext(action, std::nullopt)); !s)
            return rolledBack(s.failure());
    int added = 0;
    for (std::size_t at = 0; at < results.size(); at += PathologySql::kRowsPerStatement) {
        const Result<int> rows =
            rowsOf(m_sql.addNew(results.subspan(at, std::min<std::size_t>(PathologySql::kRowsPerStatement, results.size() - at))));
        if (!rows)
            return rolledBack(rows.failure());
        added += *rows;
    }
    if (Status s = m_db.commit(); !s)
        return rolledBack(s.failure());
    return added;
}

Status PathologyStore::changeOne(const Statement& change, std::int64_t id)
{
    if (Status s = m_db.begin(); !s)
        return s;
    const auto rolledBack = [this](const Failure& failure) {
        (void)m_db.rollback();
        return failure;
    };
    const Result<int> changed = rowsOf(change);
    if (!changed)
        return rolledBack(changed.failure());
    if (*changed == 0) {
        const Result<int> there = rowsOf(PathologySql::exists(id));
        if (!there)
            return rolledBack(there.failure());
        return rolledBack(*there ? Failure{FailureCode::PathologyDuplicate, QStringLiteral("已有一条完全相同的病理结果。")}
                                 : Failure{FailureCode::PathologyGone, QStringLiteral("这条病理结果已不存在，可能已被他人删除。")});
    }
    return m_db.commit();
}

Status PathologyStore::correct(const PathologyResult& result)
{
    if (const QString problem = pathologyProblem(result); !problem.isEmpty())
        return Failure{FailureCode::PathologyUnstorable, problem};
    return changeOne(m_sql.correct(result), result.id);
}

Status PathologyStore::remove(std::int64_t id) { return changeOne(PathologySql::remove(id), id); }

Result<std::vector<PathologyResult>> PathologyStore::ofNumber(const QString& number)
{
    const std::unique_ptr<ResultSet> rows = m_db.createResultSet();
    if (Status s = rows->open(m_sql.ofNumber(number)); !s)
        return s.failure();
    std::vector<PathologyResult> results;
    for (; rows->hasCurrentRow(); (void)rows->moveNext()) {
        const auto text = [&rows](const char* column) {
            const Result<Value> v = rows->field(QLatin1String(column));
            return v ? valueToText(*v) : QString();
        };
        PathologyResult r;
        const Result<Value> id = rows->field(QStringLiteral("id"));
        if (!id)
            return id.failure();
        r.id = idOf(*id);
        r.number = text("number");
        r.date = QDate::fromString(text("procedure_date"), QStringLiteral("yyyy-MM-dd"));
        r.procedure = text("procedure");
        r.result = text("result");
        r.side = text("side");
        r.note = text("note");
        r.enteredBy = text("entered_by");
        r.enteredAt = text("entered_at");
        results.push_back(std::move(r));
    }
    return results;
}

} // namespace korvela
