#include "records/pathology.h"
#include "store/change_functions.h"
#include "store/history_chain.h"
#include "support/test_store.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace korvela;
using namespace korvela::test;

namespace {

PathologyResult result(const QString& number, const QString& outcome, const QString& note = {})
{
    PathologyResult r;
    r.number = number;
    r.date = QDate(2026, 4, 2);
    r.procedure = QStringLiteral("空心针穿刺");
    r.result = outcome;
    r.side = QStringLiteral("左");
    r.note = note;
    return r;
}

class Pathology : public ::testing::TestWithParam<StoreKind>
{
protected:
    QString who() const { return GetParam() == StoreKind::Sqlite ? loginName() : QStringLiteral("postgres"); }
    QStringList column(const QString& sql) const
    {
        QStringList values;
        const auto set = store.db().createResultSet();
        EXPECT_TRUE(set->open({sql, {}}).ok()) << sql.toStdString();
        for (; set->hasCurrentRow(); (void)set->moveNext())
            values << valueToText(*set->field(QStringLiteral("v")));
        return values;
    }
    // The seq of the first history row whose hash the program's own digest does not give; empty
    // when the chain fits and its head is the last row.
    QString chainBreak() const
    {
        const auto set = store.db().createResultSet();
        EXPECT_TRUE(set->open({QStringLiteral("SELECT * FROM pathology_history ORDER BY seq"), {}}).ok());
        QString previous;
        for (; set->hasCurrentRow(); (void)set->moveNext()) {
            std::vector<Value> values;
            for (const QString& c :
                 QString::fromLatin1("seq action at who host result_id number before after restores").split(u' '))
                values.push_back(*set->field(c));
            const QString hash = valueToText(*set->field(QStringLiteral("hash")));
            if (chainDigest(previous, values) != hash)
                return valueToText(*set->field(QStringLiteral("seq")));
            previous = hash;
        }
        return store.scalar(QStringLiteral("SELECT hash FROM korvela_chain WHERE name = 'pathology_history'")) == previous
                   ? QString()
                   : QStringLiteral("head");
    }

    mutable TestStore store{GetParam()};
    PathologyStore results{store.db()};
};

// A result equal in every field (the number as the save compares it) is added once; a correction
// into another's values and a change of a row gone are refused; each change is one chained history
// row naming who, with the versions before and after, under the command's name when one is given.
TEST_P(Pathology, ResultsAreAddedOnceCorrectedAndDeletedEachInTheChainedHistory)
{
    const PathologyResult first = result(QStringLiteral(" ab-1 "), QStringLiteral("良性"));
    const PathologyResult twice[] = {first, result(QStringLiteral("AB-1"), QStringLiteral("良性")),
                                     result(QStringLiteral("ab-1"), QStringLiteral("导管原位癌"))};
    ASSERT_EQ(*results.add(twice), 2);
    ASSERT_EQ(*results.add(std::span(twice, 2), QStringLiteral("import-pathology")), 0);

    Result<std::vector<PathologyResult>> stored = results.ofNumber(QStringLiteral("AB-1 "));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0].number, u" ab-1 ");
    EXPECT_EQ((*stored)[0].date, QDate(2026, 4, 2));
    EXPECT_EQ((*stored)[0].enteredBy, who());
    EXPECT_TRUE((*stored)[0].enteredAt.startsWith(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)));

    PathologyResult corrected = (*stored)[1];
    corrected.result = QStringLiteral("良性");
    const Status duplicate = results.correct(corrected);
    EXPECT_EQ(duplicate.failure().code, FailureCode::PathologyDuplicate);
    corrected.result = QStringLiteral("浸润性癌");
    corrected.side = QStringLiteral("双侧");
    ASSERT_TRUE(results.correct(corrected).ok());
    ASSERT_TRUE(results.remove((*stored)[0].id).ok());
    EXPECT_EQ(results.remove((*stored)[0].id).failure().code, FailureCode::PathologyGone);
    EXPECT_EQ(results.correct((*stored)[0]).failure().code, FailureCode::PathologyGone);
    ASSERT_EQ(*results.add(std::span(twice, 1), QStringLiteral("import-pathology")), 1);

    EXPECT_EQ(column(QStringLiteral("SELECT action || ' ' || who || ' ' || number AS v FROM pathology_history ORDER BY seq")),
              QStringList({u"新建 " + who() + u"  ab-1 ", u"新建 " + who() + u" ab-1", u"修改 " + who() + u" ab-1",
                           u"删除 " + who() + u"  ab-1 ", u"import-pathology " + who() + u"  ab-1 "}));
    EXPECT_EQ(column(QStringLiteral("SELECT CASE WHEN before IS NULL THEN '-' ELSE before END || ' > ' || "
                                    "CASE WHEN after IS NULL THEN '-' ELSE after END AS v FROM pathology_history WHERE seq = 3"))
                  .join(QString())
                  .count(u"浸润性癌"),
              1);
    EXPECT_EQ(chainBreak(), QString());
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT count(*) FROM report_history")), u"0");
}

// What cannot be stored is named in the entry's words, and a batch holding it adds nothing.
TEST_P(Pathology, AResultThatCannotBeStoredIsNamedAndItsBatchAddsNothing)
{
    struct Case
    {
        void (*spoil)(PathologyResult&);
        const char16_t* problem;
    };
    const Case cases[] = {
        {[](PathologyResult& r) { r.number = QStringLiteral("  "); }, u"筛查编号为空"},
        {[](PathologyResult& r) { r.date = QDate(); }, u"取材日期不是日期"},
        {[](PathologyResult& r) { r.procedure = QStringLiteral("穿刺"); }, u"取材方式“穿刺”不是 细针抽吸、空心针穿刺、真空辅助活检、手术切除、其它 之一"},
        {[](PathologyResult& r) { r.result = QStringLiteral("恶性"); }, u"病理结果“恶性”不是 良性、高危病变、导管原位癌、浸润性癌、未取得/不满意 之一"},
        {[](PathologyResult& r) { r.side = QStringLiteral("左侧"); }, u"侧别“左侧”不是 左、右、双侧 之一"},
    };
    for (const Case& c : cases) {
        PathologyResult bad = result(QStringLiteral("P1"), QStringLiteral("良性"));
        c.spoil(bad);
        EXPECT_EQ(pathologyProblem(bad), QString::fromUtf16(c.problem));
        const PathologyResult batch[] = {result(QStringLiteral("P2"), QStringLiteral("良性")), bad};
        const Result<int> added = results.add(batch);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.failure().code, FailureCode::PathologyUnstorable);
    }
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT count(*) FROM pathology")), u"0");
    // The table itself refuses what the program would: a value written past it by hand.
    for (const char* values : {"'P3', '2026-04-02', '空心针穿刺', '恶性', '左'", "'P3', '2026-4-2', '空心针穿刺', '良性', '左'"})
        EXPECT_FALSE(store.db()
                         .execute({QStringLiteral("INSERT INTO pathology (number, procedure_date, procedure, result, side) "
                                                  "VALUES (%1)")
                                       .arg(QString::fromUtf8(values)),
                                   {}})
                         .ok())
            << values;
}

KORVELA_ON_BOTH_STORES(Pathology);

} // namespace
