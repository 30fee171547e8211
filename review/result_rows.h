#pragma once

#include "core/database.h"

#include <memory>
#include <optional>

namespace korvela {

// A count read from a row: 0 for anything but an integer.
inline int countValue(const Value& v)
{
    const auto* n = std::get_if<std::int64_t>(&v);
    return n ? int(*n) : 0;
}

// The values of a result set's current row; the first failure to read one is kept, and every
// value read after it is null.
class RowReader
{
public:
    explicit RowReader(const ResultSet& rows)
        : m_rows(rows)
    {
    }

    Value operator()(const QString& column)
    {
        if (m_failure)
            return {};
        Result<Value> v = m_rows.field(column);
        if (!v) {
            m_failure = v.failure();
            return {};
        }
        return std::move(v).value();
    }

    const std::optional<Failure>& failure() const { return m_failure; }

private:
    const ResultSet& m_rows;
    std::optional<Failure> m_failure;
};

// Runs a statement and hands each of its rows to `row`.
template <typename Row> Status eachRow(ReportDatabase& db, const Statement& statement, Row row)
{
    std::unique_ptr<ResultSet> rows = db.createResultSet();
    if (Status s = rows->open(statement); !s)
        return s;
    for (; rows->hasCurrentRow(); (void)rows->moveNext()) {
        RowReader read(*rows);
        row(read);
        if (read.failure())
            return *read.failure();
    }
    return {};
}

} // namespace korvela
