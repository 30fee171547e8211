// korvela-admin import-pathology: the pathology department's CSV as it is read (encodings, quotes,
// dates, every bad line named), and the command on a real Data.Dat and on the test server.
#include "admin/pathology_command.h"
#include "admin/pathology_file.h"
#include "command_outcome.h"
#include "core/failure_codes.h"
#include "support/test_store.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvela;
using namespace korvela::admin;
using namespace korvela::test;

namespace {

const QString kHeader = QStringLiteral("筛查编号,取材日期,取材方式,病理结果,侧别,备注\n");

QByteArray utf8(const char* text)
{
    return QByteArray(text);
}

QByteArray gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// The file's results as "line:number|date|procedure|result|side|note", its bad lines as "line:reason".
QStringList resultsOf(const PathologyFile& file)
{
    QStringList lines;
    for (const PathologyLine& l : file.results)
        lines << QStringLiteral("%1:%2|%3|%4|%5|%6|%7")
                     .arg(QString::number(l.line), l.result.number, l.result.date.toString(Qt::ISODate),
                          l.result.procedure, l.result.result, l.result.side, l.result.note);
    return lines;
}

QStringList badOf(const PathologyFile& file)
{
    QStringList lines;
    for (const BadPathologyLine& l : file.bad)
        lines << QStringLiteral("%1:%2").arg(l.line).arg(l.reason);
    return lines;
}

struct ReadCase
{
    const char* name;
    QByteArray bytes;
    QHash<QString, QString> renamed;
    QString encoding;
    QStringList results;
    QStringList bad; // each bad line's "line:" and the start of its reason
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadPathologyFile : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadPathologyFile, GivesEachGoodLineAndNamesEveryBadOne)
{
    const ReadCase& c = GetParam();
    const Result<PathologyFile> file = readPathologyFile(c.bytes, pathologyHeaders(c.renamed));
    ASSERT_TRUE(file) << file.failure().description.toStdString();
    EXPECT_EQ(file->encoding, c.encoding);
    EXPECT_EQ(resultsOf(*file), c.results);
    const QStringList bad = badOf(*file);
    ASSERT_EQ(bad.size(), c.bad.size()) << bad.join(u'\n').toStdString();
    for (qsizetype i = 0; i < bad.size(); ++i)
        EXPECT_TRUE(bad[i].startsWith(c.bad[i])) << bad[i].toStdString();
    EXPECT_EQ(file->read, qsizetype(file->results.size() + file->bad.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPathologyFile,
    ::testing::Values(
        ReadCase{"QuotedCommaQuoteAndLineBreakKeepTheLinesCounted",
                 (kHeader + QStringLiteral("A1,2024-03-05,空心针穿刺,浸润性癌,左,\"外上, \"\"2 点\"\"\n第二行\"\n"
                                           "A2,2024-03-06,手术切除,良性,右,\n"))
                     .toUtf8(),
                 {},
                 QStringLiteral("UTF-8"),
                 {QStringLiteral("2:A1|2024-03-05|空心针穿刺|浸润性癌|左|外上, \"2 点\"\n第二行"),
                  QStringLiteral("4:A2|2024-03-06|手术切除|良性|右|")},
                 {}},
        ReadCase{"GbkWithCrlfBlankLinesTrimmedValuesAndNoNoteColumn",
                 gbk(QStringLiteral("筛查编号,取材日期,取材方式,病理结果,侧别\r\n\r\n 甲1 ,2024/3/5, 细针抽吸 ,良性,双侧\r\n"
                                    ",,,,\r\n甲2,2024.12.31,其它,未取得/不满意,左")),
                 {},
                 QStringLiteral("GBK"),
                 {QStringLiteral("3:甲1|2024-03-05|细针抽吸|良性|双侧|"),
                  QStringLiteral("5:甲2|2024-12-31|其它|未取得/不满意|左|")},
                 {}},
        ReadCase{"Utf8BomAndRenamedColumnsInAnyOrder",
                 utf8("\xEF\xBB\xBF侧别,诊断,取材方式,编号,日期\n左,导管原位癌,真空辅助活检,S-1,20240229\n"
                      "U9,良性,其它,S-2,20240301\n"),
                 {{QStringLiteral("病理结果"), QStringLiteral("诊断")},
                  {QStringLiteral("筛查编号"), QStringLiteral("编号")},
                  {QStringLiteral("取材日期"), QStringLiteral("日期")}},
                 QStringLiteral("UTF-8"),
                 {QStringLiteral("2:S-1|2024-02-29|真空辅助活检|导管原位癌|左|")},
                 {QStringLiteral("3:侧别“U9”不是")}},
        ReadCase{"EveryBadLineIsNamedNotOnlyTheFirst",
                 (kHeader + QStringLiteral("B1,2023-02-29,空心针穿刺,良性,左,\n"
                                           "B2,2024-03-05,空心针穿刺,恶性,左,\n"
                                           ",2024-03-05,空心针穿刺,良性,左,\n"
                                           "B4,2024-03-05,空心针穿刺,良性,左,,多出\n"
                                           "B5,2024-03-05,空心针穿刺,良性,左,,\n"
                                           "B6,2024-03-05,空心针穿刺,良性,左,\"没有结束\n"))
                     .toUtf8(),
                 {},
                 QStringLiteral("UTF-8"),
                 {QStringLiteral("6:B5|2024-03-05|空心针穿刺|良性|左|")},
                 {QStringLiteral("2:取材日期“2023-02-29”不是日期"), QStringLiteral("3:病理结果“恶性”不是"),
                  QStringLiteral("4:筛查编号为空"), QStringLiteral("5:有 7 栏"), QStringLiteral("7:引号没有结束")}}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// A file the import cannot read as text, or whose header lacks a column a result needs, is
// refused as a whole, the missing column named.
TEST(ReadPathologyFileRefusal, NeitherUtf8NorGbkOrAMissingColumnRefusesTheFile)
{
    const struct
    {
        QByteArray bytes;
        int code;
        const char* named;
    } cases[] = {
        {QByteArray("\xFF\xFF\xFF\x80", 4), FailureCode::PathologyFileNotReadable, "GBK"},
        {QByteArray(), FailureCode::PathologyColumnMissing, "“筛查编号”"},
        {QStringLiteral("筛查编号,取材日期,取材方式,侧别\nA,2024-01-01,其它,左\n").toUtf8(),
         FailureCode::PathologyColumnMissing, "“病理结果”"},
    };
    for (const auto& c : cases) {
        const Result<PathologyFile> file = readPathologyFile(c.bytes, pathologyHeaders());
        ASSERT_FALSE(file) << c.named;
        EXPECT_EQ(file.failure().code, c.code);
        EXPECT_TRUE(file.failure().description.contains(QString::fromUtf8(c.named)))
            << file.failure().description.toStdString();
    }
}

TEST(PathologyDate, ReadsTheFourFormsOfRealCalendarDaysOnly)
{
    const struct
    {
        const char* text;
        QDate day;
    } cases[] = {
        {"2024-03-05", {2024, 3, 5}}, {"2024-3-5", {2024, 3, 5}},   {"2024/3/5", {2024, 3, 5}},
        {"2024.12.31", {2024, 12, 31}}, {"20240229", {2024, 2, 29}}, {"2023-02-29", {}},
        {"2024/13/1", {}},            {"2024-03/05", {}},           {"24-3-5", {}},
        {"2024035", {}},              {"2024-03-05 08:00", {}},    {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathologyDate(QString::fromUtf8(c.text)), c.day) << c.text;
}

TEST(ImportPathologyCommandLine, ReadsItsOptionsAndRefusesWrongOnes)
{
    const Result<Options> full = parseImportPathology(
        {QStringLiteral("--column"), QStringLiteral("病理结果=诊断"), QStringLiteral("结果.csv"), QStringLiteral("--check"),
         QStringLiteral("--skip-bad"), QStringLiteral("--file=/x/Data.Dat")});
    ASSERT_TRUE(full) << full.failure().description.toStdString();
    EXPECT_EQ(full->argument, u"结果.csv");
    EXPECT_TRUE(full->check && full->skipBad);
    EXPECT_EQ(full->file, u"/x/Data.Dat");
    EXPECT_EQ(full->columns.value(QStringLiteral("病理结果")), u"诊断");

    const struct
    {
        QStringList arguments;
        const char* says;
    } wrong[] = {
        {{}, "CSV 文件"},
        {{QStringLiteral("a.csv"), QStringLiteral("--column"), QStringLiteral("诊断")}, "字段=栏目名"},
        {{QStringLiteral("a.csv"), QStringLiteral("--column=结论=诊断")}, "未知的字段：结论"},
        {{QStringLiteral("a.csv"), QStringLiteral("b.csv")}, "多余的参数"},
        {{QStringLiteral("a.csv"), QStringLiteral("--add")}, "未知选项"},
    };
    for (const auto& c : wrong) {
        const Result<Options> refused = parseImportPathology(c.arguments);
        ASSERT_FALSE(refused) << c.says;
        EXPECT_TRUE(refused.failure().description.contains(QString::fromUtf8(c.says)))
            << refused.failure().description.toStdString();
    }
}

// The command on a store of either kind.
class ImportPathology : public ::testing::TestWithParam<StoreKind>
{
protected:
    ImportPathology()
        : m_store(GetParam())
    {}

    Outcome import(const QString& csv, bool check = false, bool skipBad = false)
    {
        const QString path = m_dir.path() + u"/病理.csv";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(csv.toUtf8());
        file.close();
        Options options;
        options.argument = path;
        options.check = check;
        options.skipBad = skipBad;
        return run(runImportPathology, options, m_store.folder().path());
    }
    QString stored() const
    {
        return m_store.scalar(QStringLiteral("SELECT count(*) FROM pathology"));
    }

    TestStore m_store;
    QTemporaryDir m_dir;
};

const QString kTwoGoodOneBad = kHeader + QStringLiteral("P1,2024-03-05,空心针穿刺,浸润性癌,左,\n"
                                                        "P2,2024-03-32,空心针穿刺,良性,右,\n"
                                                        "p1 ,2024/3/5,空心针穿刺,浸润性癌,左,\n"
                                                        "P3,2024-04-01,手术切除,良性,右,“复查”\n");

TEST_P(ImportPathology, ABadLineRefusesTheWholeFileAndCheckWritesNothing)
{
    for (const bool check : {false, true}) {
        const Outcome refused = import(kTwoGoodOneBad, check);
        EXPECT_EQ(refused.exit, kExitFailed);
        EXPECT_TRUE(refused.err.contains(u"第 3 行：取材日期“2024-03-32”不是日期")) << refused.err.toStdString();
        EXPECT_EQ(stored(), u"0");
    }
    const Outcome checked = import(kHeader + QStringLiteral("P1,2024-03-05,空心针穿刺,浸润性癌,左,\n"), true);
    EXPECT_EQ(checked.exit, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(u"未写入任何内容")) << checked.out.toStdString();
    EXPECT_EQ(stored(), u"0");
}

// --skip-bad adds the good lines in one transaction named after the command, the bad ones still
// listed; a run again adds nothing, the number compared as the save compares it.
TEST_P(ImportPathology, SkipBadAddsTheGoodLinesOnceAndARunAgainAddsNothing)
{
    const Outcome first = import(kTwoGoodOneBad, false, true);
    EXPECT_EQ(first.exit, kExitFailed);
    EXPECT_TRUE(first.err.contains(u"第 3 行：")) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(u"读出 4 行病理结果：新增 2 条，1 条已在报告数据库中（未重复添加），1 行有误未导入"))
        << first.out.toStdString();
    EXPECT_EQ(stored(), u"2");
    EXPECT_EQ(m_store.scalar(QStringLiteral("SELECT count(*) FROM pathology_history WHERE action = 'import-pathology'")),
              u"2");

    const Outcome again = import(kTwoGoodOneBad, false, true);
    EXPECT_TRUE(again.out.contains(u"新增 0 条，3 条已在报告数据库中")) << again.out.toStdString();
    EXPECT_EQ(stored(), u"2");
}

KORVELA_ON_BOTH_STORES(ImportPathology);

} // namespace
