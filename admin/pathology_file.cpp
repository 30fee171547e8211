#include "admin/pathology_file.h"

#include "core/failure_codes.h"
#include "legacy/legacy_decode.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace korvela::admin {

namespace {

// One record of the CSV: its fields as written (quotes removed) and the line it begins on.
struct CsvRecord
{
    int line = 0;
    QStringList fields;
    bool unclosedQuote = false; // a quote opened and the file ended before it closed
};

// The records of the text; a quoted field may hold separators, line breaks and doubled quotes.
// A line break is CRLF, LF or a lone CR.
std::vector<CsvRecord> csvRecords(const QString& text)
{
    std::vector<CsvRecord> records;
    CsvRecord record{1, {}, false};
    QString field;
    bool quoted = false;
    int line = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const bool lineBreak = c == u'\n' || c == u'\r';
        if (lineBreak && c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        if (quoted) {
            if (c == u'"' && i + 1 < n && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += lineBreak ? QChar(u'\n') : c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record.fields << field;
            field.clear();
        } else if (lineBreak) {
            record.fields << field;
            field.clear();
            records.push_back(std::move(record));
            record = CsvRecord{line + 1, {}, false};
        } else {
            field += c;
        }
        if (lineBreak)
            ++line;
    }
    if (quoted || !field.isEmpty() || !record.fields.isEmpty()) {
        record.fields << field;
        record.unclosedQuote = quoted;
        records.push_back(std::move(record));
    }
    return records;
}

bool blank(const CsvRecord& record)
{
    return std::all_of(record.fields.begin(), record.fields.end(),
                       [](const QString& field) { return field.trimmed().isEmpty(); });
}

// The text of the bytes: UTF-8 (its BOM dropped) when they are valid UTF-8, else GBK. GBK goes
// through iconv: Qt's decoder for it passes some bytes no GBK text holds without saying so.
Result<std::pair<QString, QString>> decoded(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return std::pair{text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text, QStringLiteral("UTF-8")};
    std::optional<legacy::CodePage> gbk = legacy::CodePage::open(QStringLiteral("GBK"));
    const std::optional<QString> gbkText =
        gbk ? gbk->decode(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()))
            : std::nullopt;
    if (!gbkText)
        return Failure{FailureCode::PathologyFileNotReadable,
                       QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码的文字，无法读取。请把它另存为 CSV（UTF-8）后重试。")};
    return std::pair{*gbkText, QStringLiteral("GBK")};
}

QString quoted(const QString& text)
{
    return u'“' + text + u'”';
}

} // namespace

PathologyHeaders pathologyHeaders(const QHash<QString, QString>& renamed)
{
    PathologyHeaders headers;
    for (int i = 0; i < kPathologyFields; ++i) {
        const QString caption = pathologyCaption(PathologyField(i));
        headers[i] = renamed.value(caption, caption);
    }
    return headers;
}

QDate pathologyDate(const QString& text)
{
    static const QRegularExpression separated(QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    QRegularExpressionMatch match = separated.match(text);
    if (match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    match = compact.match(text);
    if (match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    return {};
}

Result<PathologyFile> readPathologyFile(const QByteArray& bytes, const PathologyHeaders& headers)
{
    Result<std::pair<QString, QString>> text = decoded(bytes);
    if (!text)
        return text.failure();
    PathologyFile file;
    file.encoding = text->second;
    std::vector<CsvRecord> records = csvRecords(text->first);
    std::erase_if(records, blank);

    // Where each field's column is in a record; the note may be missing.
    const QStringList header = records.empty() ? QStringList() : records.front().fields;
    std::array<qsizetype, kPathologyFields> column{};
    for (int i = 0; i < kPathologyFields; ++i) {
        column[i] = std::find_if(header.begin(), header.end(),
                                 [&](const QString& name) { return name.trimmed() == headers[i]; }) -
                    header.begin();
        if (column[i] == header.size() && PathologyField(i) != PathologyField::Note) {
            QStringList named;
            for (const QString& name : header)
                named << quoted(name.trimmed());
            return Failure{FailureCode::PathologyColumnMissing,
                           QStringLiteral("文件的标题行中没有栏目%1，未导入任何内容。标题行的栏目：%2。"
                                          "栏目名不同时，可用 --column %3=栏目名 指明。")
                               .arg(quoted(headers[i]), named.isEmpty() ? QStringLiteral("（空）") : named.join(u'、'),
                                    pathologyCaption(PathologyField(i)))};
        }
    }

    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        ++file.read;
        const auto value = [&](PathologyField field) { return record.fields.value(column[int(field)]).trimmed(); };
        QString reason;
        PathologyResult result{0,
                               value(PathologyField::Number),
                               pathologyDate(value(PathologyField::Date)),
                               value(PathologyField::Procedure),
                               value(PathologyField::Result),
                               value(PathologyField::Side),
                               value(PathologyField::Note),
                               {},
                               {}};
        if (record.unclosedQuote)
            reason = QStringLiteral("引号没有结束（直到文件末尾）");
        else if (std::any_of(record.fields.begin() + std::min(record.fields.size(), header.size()), record.fields.end(),
                             [](const QString& field) { return !field.trimmed().isEmpty(); }))
            reason = QStringLiteral("有 %1 栏，标题行只有 %2 栏").arg(record.fields.size()).arg(header.size());
        else if (!result.date.isValid() && !value(PathologyField::Date).isEmpty())
            reason = QStringLiteral("%1%2不是日期（可写作 2024-03-15、2024/3/15、2024.3.15 或 20240315）")
                         .arg(pathologyCaption(PathologyField::Date), quoted(value(PathologyField::Date)));
        else
            reason = pathologyProblem(result);
        if (reason.isEmpty())
            file.results.push_back({record.line, std::move(result)});
        else
            file.bad.push_back({record.line, reason});
    }
    return file;
}

} // namespace korvela::admin
