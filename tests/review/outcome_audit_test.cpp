#include "review/outcome_audit.h"
#include "support/test_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvela;

namespace {

Value text(const char* s)
{
    return s ? Value(QString::fromUtf8(s)) : Value(std::monostate{});
}

struct Exam
{
    const char* number;
    const char* date;
    const char* physician;
    const char* xray;               // nullptr: null
    const char* ultrasound = nullptr;
};

struct Biopsy
{
    const char* number;
    const char* date;
    const char* result;
};

// The audit of 2023 over a small department, every figure worked out by hand beside its reports.
// X线 unless a case says otherwise; "day 365" of 2023-03-01 is 2024-02-29.
class OutcomeAuditOnStore : public ::testing::TestWithParam<test::StoreKind>
{
protected:
    void SetUp() override
    {
        const Exam exams[] = {
            // 王医生: 10 examinations, 2 not counted, 8 counted.
            {"N1", "2023-03-01", "王医生", "4"},  // TP: cancer on day 365; lost: no result within 90 days
            {"N2", "2023-03-01", "王医生", "5"},  // FP: the cancer is on day 366; lost
            {"N3", "2023-04-01", "王医生", "0"},  // FP: the next examination's day's result is the next one's
            {"N4", "2023-05-10", "王医生", "4"},  // FP, only 未取得: not sampled; a result, so not lost
            {"N5", "2023-06-01", "王医生", "5"},  // TP once for two results, one 浸润性癌: not in situ
            {"N6", "2023-07-01", "王医生", "2"},  // TN: its cancer was the day before
            {"N7", "2023-07-01", "王医生", "6"},  // not counted, its cancer neither
            {"N8", "2023-08-01", " 王医生", ""},  // not counted
            {"N9", "2023-08-01", "王医生", "3"},  // FN: the cancer's number is " n9 "
            {"N10", "2023-09-01", "王医生", "0"}, // FP; lost: no examination after it
            // 李医生: 5 examinations; X线 2 not counted, 3 counted; 任一 1 not counted, 4 counted.
            {"n3 ", "2023-06-01", "李医生", "1"},        // N3 back: FN, in situ (任一 too, ultrasound null)
            {"M1", "2023-12-31", " 李医生 ", "4"},       // FP; lost
            {"M2", "2023-10-01", "李医生", "3", "4"},    // X线 FN; 任一 TP
            {"M3", "2023-10-02", "李医生", "6", "4"},    // not counted either way: a 6
            {"M4", "2023-10-03", "李医生", nullptr, "2"}, // X线 not counted; 任一 TN
            // Outside the audit.
            {"N1", "2022-12-31", "王医生", "4"},
            {"N11", "2024-01-01", "王医生", "4"},
            {"  ", "2023-05-05", "王医生", "4"}, // a number of blanks only is no patient
            {"", "2023-05-05", "王医生", "4"},
        };
        for (const Exam& e : exams) {
            const Status s = db.execute({QStringLiteral("INSERT INTO A (A1, A3, A8, A9, A13, A14) VALUES"
                                                        " ('患者', ?1, ?2, ?3, ?4, ?5)"),
                                         {text(e.number), text(e.xray), text(e.ultrasound), text(e.date),
                                          text(e.physician)}});
            ASSERT_TRUE(s.ok()) << s.failure().description.toStdString();
        }
        const Biopsy biopsies[] = {
            {"N1", "2024-02-29", "浸润性癌"},         {"N2", "2024-03-01", "浸润性癌"},
            {"N3", "2023-06-01", "导管原位癌"},       {"N4", "2023-05-20", "未取得/不满意"},
            {"N5", "2023-06-10", "浸润性癌"},         {"N5", "2023-07-01", "导管原位癌"},
            {"N6", "2023-06-30", "浸润性癌"},         {"N7", "2023-07-05", "浸润性癌"},
            {" n9 ", "2023-09-01", "浸润性癌"},       {"M2", "2023-10-15", "浸润性癌"},
            {"N10", "2022-01-01", "良性"},
        };
        for (const Biopsy& b : biopsies) {
            const Status s = db.execute({QStringLiteral("INSERT INTO pathology (number, procedure_date, procedure,"
                                                        " result, side) VALUES (?1, ?2, '空心针穿刺', ?3, '左')"),
                                         {text(b.number), text(b.date), text(b.result)}});
            ASSERT_TRUE(s.ok()) << s.failure().description.toStdString();
        }
    }

    OutcomeAudit audit(GradeRead grade, const QString& physician = {}, QDate today = {2025, 6, 1})
    {
        Result<OutcomeAudit> read = OutcomeAudit::read(db, {yearPeriod(2023), grade, physician, today});
        EXPECT_TRUE(read.ok()) << (read ? "" : read.failure().description.toStdString());
        return read ? *read : OutcomeAudit{};
    }

    test::TestStore testStore{GetParam()};
    ReportDatabase& db = testStore.db();
};

// examinations, notCounted, counted, positive, biopsyAdvised, TP, FP, TN, FN, cancers after 4-5,
// 4-5 sampled, in situ
std::vector<int> counts(const OutcomeFigures& f)
{
    return {f.examinations,  f.notCounted,          f.counted,       f.positive,
            f.biopsyAdvised, f.truePositive,        f.falsePositive, f.trueNegative,
            f.falseNegative, f.biopsyAdvisedCancer, f.biopsyAdvisedSampled, f.inSituCancer};
}

TEST_P(OutcomeAuditOnStore, FiguresPerPhysicianAndInTotalAreThoseWorkedOutByHand)
{
    struct Case
    {
        GradeRead grade;
        std::vector<int> wang, li, total;
    };
    const Case cases[] = {
        {GradeRead::XRay,
         {10, 2, 8, 6, 4, 2, 4, 1, 1, 2, 2, 0},
         {5, 2, 3, 1, 1, 0, 1, 0, 2, 0, 0, 1},
         {15, 4, 11, 7, 5, 2, 5, 1, 3, 2, 2, 1}},
        // 王医生's ultrasound is null throughout: the X-ray decides.
        {GradeRead::Either,
         {10, 2, 8, 6, 4, 2, 4, 1, 1, 2, 2, 0},
         {5, 1, 4, 2, 2, 1, 1, 1, 1, 1, 1, 1},
         {15, 3, 12, 8, 6, 3, 5, 2, 2, 3, 3, 1}},
    };
    for (const Case& c : cases) {
        const OutcomeAudit a = audit(c.grade);
        ASSERT_EQ(a.physicians.size(), 2u);
        EXPECT_EQ(a.physicians[0].physician, QStringLiteral("李医生")) << "the commonest spelling, in pinyin order";
        EXPECT_EQ(counts(a.physicians[0]), c.li) << int(c.grade);
        EXPECT_EQ(counts(a.physicians[1]), c.wang) << int(c.grade);
        EXPECT_EQ(counts(a.total), c.total) << int(c.grade);
    }
    // One physician, however the name is typed, is that physician's figures alone.
    const OutcomeAudit li = audit(GradeRead::XRay, QStringLiteral(" 李医生"));
    ASSERT_EQ(li.physicians.size(), 1u);
    EXPECT_EQ(counts(li.total), cases[0].li);
}

TEST_P(OutcomeAuditOnStore, CellsShowCountsShareAndRangeAndMarkAFigureOutsideIt)
{
    const OutcomeAudit a = audit(GradeRead::XRay);
    const std::vector<OutcomeCell> wang = outcomeRow(a.physicians[1], QStringLiteral("王医生"), AcceptableRanges::defaults());
    const std::vector<OutcomeCell> li = outcomeRow(a.physicians[0], QStringLiteral("李医生"), AcceptableRanges::defaults());
    QStringList wangTexts, liTexts;
    for (const OutcomeCell& c : wang)
        wangTexts << c.text + (c.outside ? QStringLiteral("!") : QString());
    for (const OutcomeCell& c : li)
        liTexts << c.text + (c.outside ? QStringLiteral("!") : QString());
    EXPECT_EQ(wangTexts, QString::fromUtf8("王医生|10|2|6|4|2|4|1|1"
                                           "|6/8 = 75.00%（5–12%）※!|2/6 = 33.33%（3–8%）※!|2/4 = 50.00%（20–40%）※!"
                                           "|2/2 = 100.00%|2/8 = 250.00‰（≥2.5‰）|2/3 = 66.67%（≥75%）※!"
                                           "|1/5 = 20.00%（88–95%）※!|0/3 = 0.00%")
                             .split(u'|'));
    EXPECT_EQ(liTexts, QString::fromUtf8("李医生|5|2|1|1|0|1|0|2"
                                         "|1/3 = 33.33%（5–12%）※!|0/1 = 0.00%（3–8%）※!|0/1 = 0.00%（20–40%）※!"
                                         "|0/0 = —|0/3 = 0.00‰（≥2.5‰）※!|0/2 = 0.00%（≥75%）※!"
                                         "|0/1 = 0.00%（88–95%）※!|1/2 = 50.00%")
                           .split(u'|'));
}

QStringList rows(const std::vector<ListedExamination>& entries)
{
    QStringList out;
    for (const ListedExamination& e : entries)
        out << listedRow(e).join(u'|');
    return out;
}

TEST_P(OutcomeAuditOnStore, ListsFalseNegativesAndThoseLostToFollowUpAsOfToday)
{
    const OutcomeAudit a = audit(GradeRead::XRay);
    EXPECT_EQ(rows(a.falseNegatives), QString::fromUtf8("n3 |2023-06-01|李医生|1|2023-06-01 导管原位癌\n"
                                                        "N9|2023-08-01|王医生|3|2023-09-01 浸润性癌\n"
                                                        "M2|2023-10-01|李医生|3|2023-10-15 浸润性癌")
                                          .split(u'\n'));
    EXPECT_EQ(rows(a.lost), QString::fromUtf8("N1|2023-03-01|王医生|4|90天内无病理结果\n"
                                              "N2|2023-03-01|王医生|5|90天内无病理结果\n"
                                              "N10|2023-09-01|王医生|0|90天内无复查\n"
                                              "M1|2023-12-31|李医生|4|90天内无病理结果")
                                .split(u'\n'));
    // On 2024-03-30, M1's day +90, its 90 days are not over yet.
    const OutcomeAudit earlier = audit(GradeRead::XRay, {}, {2024, 3, 30});
    EXPECT_EQ(earlier.lost.size(), 3u);
}

TEST_P(OutcomeAuditOnStore, WarnsOfOutcomesNotClosedAndOfPhysiciansWithFewPositives)
{
    EXPECT_EQ(audit(GradeRead::XRay).warnings,
              QStringList{QStringLiteral("阳性检查少于30例，其指标不具统计意义：李医生（1例）、王医生（6例）")});
    // 2023-12-31 is 365 days before 2024-12-30: closed; the day before it is not.
    EXPECT_EQ(audit(GradeRead::XRay, {}, {2024, 12, 30}).warnings.size(), 1);
    const QStringList open = audit(GradeRead::XRay, {}, {2024, 12, 29}).warnings;
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open[0].startsWith(QStringLiteral("统计时期结束距今不足365天"))) << open[0].toStdString();
}

KORVELA_ON_BOTH_STORES(OutcomeAuditOnStore);

// ---------------------------------------------------------------------------------------------
// The ranges file

struct RangesCase
{
    const char* name;
    const char* file; // nullptr: no file
    const char* recall;
    const char* ppv3;
    const char* specificity;
    const char* note; // a part of the note; "" for none
};

TEST(AcceptableRangesFile, AFileSetsWhatItNamesAndAMissingOrBrokenOneGivesTheDefaultsWithANote)
{
    const RangesCase cases[] = {
        {"missing", nullptr, "5–12%", "", "88–95%", "未找到参考范围文件"},
        {"partial", "# 本科室\n recall = 4-10 \n\nppv3 = 25-\nspecificity=-90\n", "4–10%", "≥25%", "≤90%", ""},
        {"decimals", "recall = 4.5-11.5\n", "4.5–11.5%", "", "88–95%", ""},
        {"broken value", "recall = 4-10\nppv1 = abc\n", "5–12%", "", "88–95%", "第 2 行无法识别（ppv1 = abc）"},
        {"unknown key", "recal = 4-10\n", "5–12%", "", "88–95%", "第 1 行"},
        {"no ends", "recall = -\n", "5–12%", "", "88–95%", "第 1 行"},
        {"low above high", "recall = 12-5\n", "5–12%", "", "88–95%", "第 1 行"},
        {"no equals", "recall 5-12\n", "5–12%", "", "88–95%", "第 1 行"},
    };
    for (const RangesCase& c : cases) {
        QTemporaryDir dir;
        const QString path = acceptableRangesFile(dir.path());
        if (c.file) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Data")));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        const AcceptableRanges r = AcceptableRanges::read(path);
        EXPECT_EQ(rangeText(OutcomeMeasure::Recall, r[OutcomeMeasure::Recall]), QString::fromUtf8(c.recall)) << c.name;
        EXPECT_EQ(rangeText(OutcomeMeasure::Ppv3, r[OutcomeMeasure::Ppv3]), QString::fromUtf8(c.ppv3)) << c.name;
        EXPECT_EQ(rangeText(OutcomeMeasure::Specificity, r[OutcomeMeasure::Specificity]),
                  QString::fromUtf8(c.specificity))
            << c.name;
        EXPECT_EQ(rangeText(OutcomeMeasure::Cdr, r[OutcomeMeasure::Cdr]), QStringLiteral("≥2.5‰")) << c.name;
        if (*c.note)
            EXPECT_TRUE(r.note.contains(QString::fromUtf8(c.note)) && r.note.contains(path)) << c.name << ": "
                                                                                             << r.note.toStdString();
        else
            EXPECT_TRUE(r.note.isEmpty()) << c.name << ": " << r.note.toStdString();
    }
    // The copy setup puts into a program folder reads as the defaults, every line understood.
    const AcceptableRanges shipped = AcceptableRanges::read(QStringLiteral(KORVELA_SOURCE_DIR "/data/audit-ranges.conf"));
    EXPECT_TRUE(shipped.note.isEmpty()) << shipped.note.toStdString();
    for (int m = 0; m < kOutcomeMeasures; ++m)
        EXPECT_EQ(rangeText(OutcomeMeasure(m), shipped.ranges[std::size_t(m)]),
                  rangeText(OutcomeMeasure(m), AcceptableRanges::defaults().ranges[std::size_t(m)]))
            << m;
}

} // namespace
