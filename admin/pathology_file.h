#pragma once

#include "core/status.h"
#include "records/pathology.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <vector>

namespace korvela::admin {

// A pathology department's export as import-pathology reads it: CSV (quoted fields may hold
// commas, quotes and line breaks; CRLF or LF), UTF-8 with or without its BOM, else GBK. The first
// line that is not blank names the columns; blank lines are skipped.

// The header's name for each field, in PathologyField's order.
using PathologyHeaders = std::array<QString, kPathologyFields>;

// The captions (筛查编号, 取材日期, ...), each replaced by the name `renamed` gives for it
// (`--column 病理结果=诊断`: renamed["病理结果"] = "诊断").
PathologyHeaders pathologyHeaders(const QHash<QString, QString>& renamed = {});

// A day written yyyy-MM-dd, yyyy/M/d, yyyy.M.d or yyyyMMdd (months and days of one or two digits
// where a separator stands); an invalid date when the text is none of these or no calendar day.
QDate pathologyDate(const QString& text);

struct PathologyLine
{
    int line = 0; // where its record begins in the file, the header's line being 1 or later
    PathologyResult result;
};

struct BadPathologyLine
{
    int line = 0;
    QString reason; // in Chinese, as "第 N 行：" is followed
};

struct PathologyFile
{
    QString encoding; // "UTF-8" or "GBK"
    int read = 0;     // the records after the header, blank lines not counted
    std::vector<PathologyLine> results;
    std::vector<BadPathologyLine> bad;
};

// The results of the file's bytes, values trimmed. Refused as a whole when the bytes are neither
// UTF-8 nor GBK text, or when the header lacks a column other than 备注.
Result<PathologyFile> readPathologyFile(const QByteArray& bytes, const PathologyHeaders& headers);

} // namespace korvela::admin
