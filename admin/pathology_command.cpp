#include "admin/pathology_command.h"

#include "admin/pathology_file.h"
#include "core/failure_codes.h"
#include "store/schema_version.h"
#include "store/store_choice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace korvela::admin {

namespace {

// The history's action of every result the import adds.
const QString kImportAction = QStringLiteral("import-pathology");

Result<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{FailureCode::PathologyFileNotReadable,
                       QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString())};
    return file.readAll();
}

} // namespace

Result<Options> parseImportPathology(const QStringList& arguments)
{
    Options invocation;
    const PathologyHeaders captions = pathologyHeaders();
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (options && isHelp(a))
            return helpAsked();
        if (options && a == u"--") {
            options = false;
        } else if (options && a == u"--check") {
            invocation.check = true;
        } else if (options && a == u"--skip-bad") {
            invocation.skipBad = true;
        } else if (options && (a == u"--column" || a.startsWith(u"--column="))) {
            const std::optional<QString> mapping = optionValue(arguments, i);
            const qsizetype equals = mapping ? mapping->indexOf(u'=') : -1;
            const QString caption = mapping ? mapping->left(equals).trimmed() : QString();
            const QString name = mapping ? mapping->mid(equals + 1).trimmed() : QString();
            if (equals < 0 || name.isEmpty())
                return usageError(QStringLiteral("选项 --column 后面需要“字段=栏目名”（如 --column 病理结果=诊断）。"));
            if (std::find(captions.begin(), captions.end(), caption) == captions.end())
                return usageError(QStringLiteral("未知的字段：%1（可用 %2）。").arg(caption, QStringList(captions.begin(), captions.end()).join(u'、')));
            invocation.columns.insert(caption, name);
        } else if (options && isFileOption(arguments, i)) {
            if (Status s = readFileOption(arguments, i, invocation.file); !s)
                return s.failure();
        } else if (Status s = readPositional(a, options, invocation.argument); !s) {
            return s.failure();
        }
    }
    if (invocation.argument.isEmpty())
        return usageError(QStringLiteral("import-pathology 后面需要病理科导出的 CSV 文件的路径。"));
    return invocation;
}

int runImportPathology(const Options& invocation, const QString& folder, std::FILE* out, std::FILE* err)
{
    QElapsedTimer clock;
    clock.start();
    const QString path = QDir::cleanPath(QFileInfo(invocation.argument).absoluteFilePath());
    const Result<QByteArray> bytes = fileBytes(path);
    if (!bytes)
        return failed(err, bytes.failure());
    const Result<PathologyFile> file = readPathologyFile(*bytes, pathologyHeaders(invocation.columns));
    if (!file)
        return failed(err, file.failure());

    StoreChoice named;
    named.file = invocation.file;
    const Result<StoreChoice> choice = invocation.file.isEmpty() ? chooseStore(folder) : named;
    if (!choice)
        return failed(err, choice.failure());
    Result<std::unique_ptr<AdminStore>> store = openAdminStore(
        *choice, kReportTableWait, invocation.check ? StoreAccess::ReadOnly : StoreAccess::ReadWrite);
    if (!store)
        return failed(err, store.failure());
    ReportDatabase& db = (*store)->reports();
    if (Status s = requireCurrentSchema(db); !s)
        return failed(err, s.failure());

    for (const BadPathologyLine& bad : file->bad)
        print(err, QStringLiteral("第 %1 行：%2").arg(bad.line).arg(bad.reason));
    const QString source = QStringLiteral("%1（%2）").arg(path, file->encoding);
    const qsizetype good = qsizetype(file->results.size());
    const qsizetype badCount = qsizetype(file->bad.size());
    if (invocation.check) {
        print(out, QStringLiteral("检查完毕，未写入任何内容。文件 %1中有 %2 行病理结果：%3 行可以导入，%4 行有误。"
                                  "报告数据库：%5。")
                       .arg(source, QString::number(file->read), QString::number(good), QString::number(badCount),
                            (*store)->name()));
        return badCount == 0 ? 0 : kExitFailed;
    }
    if (badCount > 0 && !invocation.skipBad) {
        print(err, QStringLiteral("文件 %1中有 %2 行有误（见上），未导入任何内容。请改正后重新运行，"
                                  "或加 --skip-bad 只导入无误的行。")
                       .arg(source, QString::number(badCount)));
        return kExitFailed;
    }

    std::vector<PathologyResult> results;
    results.reserve(file->results.size());
    for (const PathologyLine& line : file->results)
        results.push_back(line.result);
    const Result<int> added = PathologyStore(db).add(results, kImportAction);
    if (!added)
        return failed(err, added.failure());
    print(out, QStringLiteral("已从文件 %1读出 %2 行病理结果：新增 %3 条，%4 条已在报告数据库中（未重复添加），"
                              "%5 行有误未导入。报告数据库：%6。用时 %7 秒。")
                   .arg(source, QString::number(file->read), QString::number(*added),
                        QString::number(good - *added), QString::number(badCount), (*store)->name(),
                        QString::number(double(clock.elapsed()) / 1000, 'f', 1)));
    return badCount == 0 ? 0 : kExitFailed;
}

} // namespace korvela::admin
