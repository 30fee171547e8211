#pragma once

#include "core/database.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <vector>

namespace korvela {

// What a pathology result may say, each list in the order the entry offers it.
// 细针抽吸, 空心针穿刺, 真空辅助活检, 手术切除, 其它
const QStringList& pathologyProcedures();
// 良性, 高危病变, 导管原位癌, 浸润性癌, 未取得/不满意
const QStringList& pathologyResults();
// 左, 右, 双侧
const QStringList& pathologySides();
// 导管原位癌 and 浸润性癌.
bool isCancerResult(const QString& result);
// Every result but 未取得/不满意: tissue was obtained and read.
bool isBiopsyResult(const QString& result);

// The result of a biopsy or an operation, linked to the examinations by the screening number
// (compared as the save compares it). Who entered it and when the store fills in.
struct PathologyResult
{
    std::int64_t id = 0;
    QString number;
    QDate date;
    QString procedure;
    QString result;
    QString side;
    QString note;
    QString enteredBy;
    QString enteredAt;

    bool operator==(const PathologyResult&) const = default;
};

// The fields a person gives, and their captions (筛查编号, 取材日期, 取材方式, 病理结果, 侧别, 备注),
// the same in the entry, the import's header and the lists.
enum class PathologyField { Number, Date, Procedure, Result, Side, Note };
inline constexpr int kPathologyFields = 6;
QString pathologyCaption(PathologyField field);

// Why the result cannot be stored, in the words the entry and the import show; empty when it can.
QString pathologyProblem(const PathologyResult& result);

// The SQL of the pathology results for the engine of one database, written here and nowhere else.
class PathologySql
{
public:
    explicit PathologySql(SqlDialect dialect)
        : m_dialect(dialect)
    {}

    // As many results as one statement adds at most: the file's engine finds a numbered parameter
    // by a walk through the list of them, so a statement of many more costs far more per row.
    static constexpr int kRowsPerStatement = 100;

    // Adds the results that are not there yet (equal in every field, the number as the save
    // compares it); its rows are the ids of those added.
    Statement addNew(std::span<const PathologyResult> results) const;
    // Writes the result over the row of its id unless another row then equals it; its row is the id.
    Statement correct(const PathologyResult& result) const;
    // Deletes the row of the id; its row is the id.
    static Statement remove(std::int64_t id);
    // The results of this screening number, by procedure date: id, number, procedure_date,
    // procedure, result, side, note, entered_by, entered_at.
    Statement ofNumber(const QString& number) const;
    // Whether a row holds the id: its row is the id.
    static Statement exists(std::int64_t id);
    // The fields of the row `row` as one JSON object, the form the history keeps a version in.
    QString valuesJson(const QString& row) const;

private:
    QString sameAs(const QString& row, int firstParameter) const;

    SqlDialect m_dialect;
};

// The pathology results of one database; each change is one transaction and its history row.
class PathologyStore
{
public:
    explicit PathologyStore(ReportDatabase& db)
        : m_db(db)
        , m_sql(db.dialect())
    {}

    // Adds the results not there yet in one transaction, `action` naming the change in the history
    // when not empty; gives how many were added. Refused, nothing added, when one cannot be stored.
    Result<int> add(std::span<const PathologyResult> results, const QString& action = {});
    // Refused when the corrected result equals another or the row is gone.
    Status correct(const PathologyResult& result);
    Status remove(std::int64_t id);
    Result<std::vector<PathologyResult>> ofNumber(const QString& number);

private:
    // Runs `statement` in the open transaction; its rows' count.
    Result<int> rowsOf(const Statement& statement);
    // Runs `change` in a transaction of its own; when it touches no row, says why.
    Status changeOne(const Statement& change, std::int64_t id);

    ReportDatabase& m_db;
    PathologySql m_sql;
};

} // namespace korvela
