#include "records/pathology.h"
#include "records/report_store.h"
#include "review/follow_up.h"
#include "review/review_window.h"
#include "store/store_choice.h"
#include "support/fakes.h"
#include "support/temp_database.h"
#include "support/wait_until.h"
#include "support/window_driver.h"
#include "widgets/date_picker.h"

#include <QCryptographicHash>
#include <QBrush>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvela;

namespace {

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// The review window on a program folder of its own, its day Wednesday 2024-12-18, driven by its
// controls' names. The reports are stored before it opens: its first tab reads them at once.
class ReviewWindowTest : public ::testing::Test
{
protected:
    void open()
    {
        m_window = std::make_unique<ReviewWindow>(ReviewServices{
            [this] { return openReportStore(folder.path(), std::chrono::seconds(5), StoreAccess::ReadOnly); },
            [this] { return openReportStore(folder.path(), std::chrono::seconds(5), StoreAccess::ReadWrite); },
            prompts, files, [] { return QDate(2024, 12, 18); }, folder.path()});
        driver.setWindow(m_window.get());
        m_window->show();
    }
    void close() { m_window.reset(); }

    void openTab(const QString& tab)
    {
        driver.find<QTabWidget>(QStringLiteral("reviewTabs"))->setCurrentWidget(driver.widget(tab));
    }
    void openAudit() { openTab(QStringLiteral("auditTab")); }
    // A reading has ended when the tab's busy bar has gone.
    void waitForReading(const QString& tab)
    {
        QWidget* progress = driver.widget(tab + u"Progress");
        ASSERT_TRUE(test::waitUntil([progress] { return progress->isHidden(); }));
    }

    // The list as the user sees it: the due date and the name of every row of the table.
    QStringList shownRows() const
    {
        QStringList rows;
        const QAbstractItemModel* model = driver.find<QTableView>(QStringLiteral("followUpTable"))->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, int(FollowUpColumn::Due)).data().toString() + u' ' +
                        model->index(r, int(FollowUpColumn::Name)).data().toString();
        return rows;
    }
    // 报告数 of the audit's last row, 合计.
    int reportsInTotal() const
    {
        const QAbstractItemModel* model = driver.find<QTableView>(QStringLiteral("auditTable"))->model();
        return model->index(model->rowCount() - 1, 1).data().toInt();
    }
    std::optional<QDate> auditFrom() const
    {
        return driver.find<DatePicker>(QStringLiteral("auditFrom"))->value();
    }

    // A connection of the test's own, as another workstation's.
    std::unique_ptr<ReportDatabase> writable()
    {
        Result<std::unique_ptr<ReportDatabase>> db =
            openReportStore(folder.path(), std::chrono::seconds(5), StoreAccess::ReadWrite);
        EXPECT_TRUE(db.ok());
        return std::move(db).value();
    }

    test::TempProgramFolder folder;
    test::FakePrompts prompts;
    test::FakeFileChooser files;
    test::WindowDriver driver;

private:
    std::unique_ptr<ReviewWindow> m_window;
};

TEST_F(ReviewWindowTest, ChoosingARangeOrAPhysicianFiltersTheListAndTheStoreIsNeverWritten)
{
    // This week is 12-16 to 12-22, the next 30 days 12-18 to 2025-01-16.
    folder.exec(
        QStringLiteral("INSERT INTO A (A1, A3, A13, A14, A23, A24, A25) VALUES"
                       " ('逾期甲', 'R1', '2024-09-10', '王医生', 1, 0, 0)," // due 12-10
                       " ('本周乙', 'R2', '2024-09-17', '李医生', 1, 0, 0)," // due 12-17: overdue, this week
                       " ('本周丙', 'R3', '2024-06-20', '王医生', 0, 1, 0)," // due 12-20
                       " ('下月丁', 'R4', '2024-01-10', '王医生', 0, 0, 1)," // due 2025-01-10
                       " ('明年戊', 'R5', '2024-12-01', '李医生', 1, 0, 0)," // due 2025-03-01
                       " ('已随诊', 'R6', '2024-09-12', '王医生', 1, 0, 0)," // due 12-12, but back on 11-02
                       " ('已随诊', 'r6 ', '2024-11-02', '王医生', 0, 0, 0)"));
    const QByteArray before = fileHash(folder.databaseFile());
    open();
    waitForReading(QStringLiteral("followUp"));

    EXPECT_EQ(shownRows(), texts({"2024-12-10 逾期甲", "2024-12-17 本周乙"}));
    driver.pick(QStringLiteral("followUpRange"), QStringLiteral("本周"));
    EXPECT_EQ(shownRows(), texts({"2024-12-17 本周乙", "2024-12-20 本周丙"}));
    driver.pick(QStringLiteral("followUpRange"), QStringLiteral("未来30天"));
    EXPECT_EQ(shownRows(), texts({"2024-12-20 本周丙", "2025-01-10 下月丁"}));
    driver.pick(QStringLiteral("followUpPhysician"), QStringLiteral("李医生"));
    EXPECT_TRUE(shownRows().isEmpty());
    driver.pick(QStringLiteral("followUpRange"), QStringLiteral("逾期"));
    EXPECT_EQ(shownRows(), texts({"2024-12-17 本周乙"}));
    driver.pick(QStringLiteral("followUpPhysician"), QStringLiteral("全部医师"));
    EXPECT_EQ(shownRows().size(), 2);
    EXPECT_TRUE(prompts.shown().empty());
    close();
    EXPECT_EQ(fileHash(folder.databaseFile()), before);
}

TEST_F(ReviewWindowTest, ChoosingAPeriodReadsTheFiguresOfThatPeriod)
{
    folder.exec(QStringLiteral(
        "INSERT INTO A (A1, A3, A8, A13, A14) VALUES"
        " ('甲', 'Q1', '4', '2024-12-02', '王医生'), ('乙', 'Q2', '3', '2024-11-20', '王医生'),"
        " ('丙', 'Q3', '0', '2024-10-01', '李医生'), ('丁', 'Q4', '3', '2024-03-01', '李医生')"));
    open();
    openAudit();
    waitForReading(QStringLiteral("audit"));
    EXPECT_EQ(reportsInTotal(), 4); // the year, at the tab's opening
    driver.pick(QStringLiteral("auditPeriodKind"), QStringLiteral("按季度"));
    waitForReading(QStringLiteral("audit"));
    EXPECT_EQ(reportsInTotal(), 3);
    EXPECT_EQ(auditFrom(), QDate(2024, 10, 1));
    driver.pick(QStringLiteral("auditPeriodKind"), QStringLiteral("按月"));
    waitForReading(QStringLiteral("audit"));
    EXPECT_EQ(reportsInTotal(), 1);
    EXPECT_EQ(auditFrom(), QDate(2024, 12, 1));
    EXPECT_TRUE(prompts.shown().empty());
}

// 导出CSV asks where to save, suggesting the range and the day as the name, and writes the rows
// shown there; cancelled, it writes nothing.
TEST_F(ReviewWindowTest, ExportingTheListWritesTheRowsShownWhereTheUserChose)
{
    folder.exec(QStringLiteral(
        "INSERT INTO A (A1, A3, A13, A14, A23) VALUES"
        " ('逾期甲', 'R1', '2024-09-10', '王医生', 1), ('明年戊', 'R5', '2024-12-01', '李医生', 1)"));
    open();
    waitForReading(QStringLiteral("followUp"));
    const QString path = folder.path() + u"/名单.csv";
    files.answer({});
    driver.click(QStringLiteral("followUpCsv"));
    EXPECT_FALSE(QFile::exists(path));
    files.answer(path);
    driver.click(QStringLiteral("followUpCsv"));

    ASSERT_EQ(files.asked().size(), 2u);
    EXPECT_EQ(files.asked().back().caption, QStringLiteral("导出CSV文件"));
    EXPECT_EQ(files.asked().back().suggestedName, QStringLiteral("随访名单-逾期-20241218.csv"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(written.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2); // the headers and the one overdue
    EXPECT_TRUE(lines[1].contains(u"逾期甲")) << lines[1].toStdString();
    EXPECT_EQ(driver.find<QStatusBar>(QStringLiteral("reviewStatusBar"))->currentMessage(),
              QStringLiteral("已导出 1 行到 %1").arg(path));
    EXPECT_TRUE(prompts.shown().empty());
}

// 审计 on the department's own ranges file: the cells of the grade chosen, a figure outside its
// range red and marked in the text the CSV keeps, the warnings above the table.
TEST_F(ReviewWindowTest, TheMedicalAuditShowsTheChosenGradesFiguresAndMarksThoseOutsideTheirRanges)
{
    folder.exec(QStringLiteral(
        "INSERT INTO A (A1, A3, A8, A9, A13, A14) VALUES"
        " ('甲', 'Q1', '4', '3', '2024-03-01', '王医生'), ('乙', 'Q2', '3', '4', '2024-04-01', '王医生');"
        "INSERT INTO pathology (number, procedure_date, procedure, result, side)"
        " VALUES ('q2', '2024-04-10', '空心针穿刺', '浸润性癌', '右')"));
    {
        QFile ranges(folder.path() + u"/Data/audit-ranges.conf");
        ASSERT_TRUE(ranges.open(QIODevice::WriteOnly));
        ranges.write("recall = 40-60\n");
    }
    open();
    openTab(QStringLiteral("outcomeTab"));
    waitForReading(QStringLiteral("outcome"));
    const QAbstractItemModel* figures = driver.find<QTableView>(QStringLiteral("outcomeTable"))->model();
    const auto cell = [figures](int column) { return figures->index(0, column); };
    constexpr int recall = 9, ppv1 = 10;
    // X线: Q1 a false positive, Q2 a false negative.
    EXPECT_EQ(cell(recall).data().toString(), QStringLiteral("1/2 = 50.00%（40–60%）"));
    EXPECT_EQ(cell(ppv1).data().toString(), QStringLiteral("0/1 = 0.00%（3–8%）※"));
    EXPECT_EQ(driver.find<QTableView>(QStringLiteral("outcomeFalseNegatives"))->model()->rowCount(), 1);
    const QString warnings = driver.find<QLabel>(QStringLiteral("outcomeWarnings"))->text();
    EXPECT_TRUE(warnings.contains(u"不足365天") && warnings.contains(u"王医生（1例）")) << warnings.toStdString();

    // 任一: both positive, Q2 found by its ultrasound.
    driver.pick(QStringLiteral("outcomeGrade"), QStringLiteral("任一"));
    waitForReading(QStringLiteral("outcome"));
    EXPECT_EQ(cell(recall).data().toString(), QStringLiteral("2/2 = 100.00%（40–60%）※"));
    EXPECT_EQ(cell(recall).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_FALSE(cell(0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(driver.find<QTableView>(QStringLiteral("outcomeFalseNegatives"))->model()->rowCount(), 0);

    const QString path = folder.path() + u"/审计.csv";
    files.answer(path);
    driver.click(QStringLiteral("outcomeCsv"));
    EXPECT_EQ(files.asked().back().suggestedName, QStringLiteral("医学审计-20240101-20241231.csv"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3); // the headers, 王医生 and 合计
    EXPECT_TRUE(lines[1].startsWith(u"王医生,2,0,2,2,1,1,0,0,2/2 = 100.00%（40–60%）※,")) << lines[1].toStdString();
    EXPECT_TRUE(prompts.shown().empty());
}

// The 修改记录 tab over reports saved, overwritten and deleted as the report window does it.
class HistoryTabTest : public ReviewWindowTest
{
protected:
    static ReportRecord report(const char* number, const char* xray)
    {
        ReportRecord r;
        r[Field::ScreeningNumber] = QString::fromUtf8(number);
        r[Field::PatientName] = QStringLiteral("王五");
        r[Field::XRayGrade] = QString::fromUtf8(xray);
        r.examDate = QDate(2024, 12, 2);
        return r;
    }
    void save(const ReportRecord& r)
    {
        ASSERT_EQ(ReportStore(*writable()).save(r, [] { return true; }).kind, SaveResult::Saved);
    }
    void remove(const char* number) { ASSERT_TRUE(ReportStore(*writable()).remove(QString::fromUtf8(number)).ok()); }

    void openHistory()
    {
        open();
        openTab(QStringLiteral("historyTab"));
        waitForReading(QStringLiteral("history"));
    }
    // 操作 and 筛查编号 of every change listed.
    QStringList listed() const
    {
        QStringList rows;
        const QAbstractItemModel* model = driver.find<QTableView>(QStringLiteral("historyTable"))->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, 1).data().toString() + u' ' + model->index(r, 2).data().toString();
        return rows;
    }
    // Chooses a change of the list and waits for its versions.
    void choose(int row)
    {
        driver.find<QTableView>(QStringLiteral("historyTable"))->selectRow(row);
        const QAbstractItemModel* versions = versionsModel();
        ASSERT_TRUE(test::waitUntil([versions] { return versions->rowCount() == int(kFieldCount); }));
    }
    const QAbstractItemModel* versionsModel() const
    {
        return driver.find<QTableView>(QStringLiteral("historyVersions"))->model();
    }
    // The field's row of the versions: its caption, before, after, and whether it is marked changed.
    QString version(Field field) const
    {
        const QAbstractItemModel* m = versionsModel();
        const int row = int(index(field));
        const bool marked = m->index(row, 1).data(Qt::FontRole).value<QFont>().bold();
        return QStringList{m->index(row, 0).data().toString(), m->index(row, 1).data().toString(),
                           m->index(row, 2).data().toString(), marked ? QStringLiteral("changed") : QString()}
            .join(u'|');
    }
    bool restoreEnabled() const { return driver.button(QStringLiteral("historyRestore"))->isEnabled(); }
    QString newest(const char* column) const
    {
        return folder.scalar(QStringLiteral("SELECT %1 FROM report_history ORDER BY seq DESC LIMIT 1")
                                 .arg(QString::fromLatin1(column)));
    }
    QString seqOf(const char* action) const
    {
        return folder.scalar(
            QStringLiteral("SELECT max(seq) FROM report_history WHERE action = '%1'").arg(QString::fromUtf8(action)));
    }
};

TEST_F(HistoryTabTest, FilteringListsTheChangesAndChoosingOneMarksTheFieldsItChanged)
{
    save(report("H1", "3"));
    save(report("h1 ", "4"));
    save(report("H2", "2"));
    folder.exec(QStringLiteral("INSERT INTO access_log (event, report_id) SELECT '查看', rowid FROM A"));
    openHistory();
    EXPECT_EQ(listed(), texts({"新建 H2", "修改 H1", "新建 H1"}));

    driver.type(QStringLiteral("historyNumber"), QStringLiteral(" h1"));
    QTest::keyClick(driver.widget(QStringLiteral("historyNumber")), Qt::Key_Return);
    waitForReading(QStringLiteral("history"));
    EXPECT_EQ(listed(), texts({"修改 H1", "新建 H1"}));
    choose(0);
    EXPECT_EQ(version(Field::XRayGrade), QStringLiteral("X线检查评级|3|4|changed"));
    EXPECT_EQ(version(Field::PatientName), QStringLiteral("姓名|王五|王五|"));
    EXPECT_EQ(version(Field::ExamDate), QStringLiteral("检查日期|2024-12-02|2024-12-02|"));
    EXPECT_TRUE(restoreEnabled());
    const QAbstractItemModel* accesses = driver.find<QTableView>(QStringLiteral("historyAccess"))->model();
    ASSERT_EQ(accesses->rowCount(), 1);
    EXPECT_EQ(accesses->index(0, 1).data().toString(), QStringLiteral("查看"));
    choose(1);
    EXPECT_EQ(version(Field::XRayGrade), QStringLiteral("X线检查评级||3|changed"));
    EXPECT_FALSE(restoreEnabled()) << "a new report has no earlier version";

    driver.pick(QStringLiteral("historyAction"), QStringLiteral("修改"));
    waitForReading(QStringLiteral("history"));
    EXPECT_EQ(listed(), texts({"修改 H1"}));
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(HistoryTabTest, RestoringAnOverwrittenVersionAsksFirstAndIsSavedAsARestoreOfThatChange)
{
    save(report("H1", "3"));
    save(report("H1", "4"));
    const QString overwrite = seqOf("修改");
    openHistory();
    choose(0);
    const QString question = QStringLiteral("王五 这名患者的报告已经存在，是否更改？");

    prompts.answer(PromptAnswer::No);
    driver.click(QStringLiteral("historyRestore"));
    EXPECT_EQ(prompts.texts(), QStringList{question});
    EXPECT_EQ(folder.scalar(QStringLiteral("SELECT A8 FROM A")), QStringLiteral("4"));
    EXPECT_EQ(newest("action"), QStringLiteral("修改"));

    prompts.clear();
    prompts.answer(PromptAnswer::Yes);
    driver.click(QStringLiteral("historyRestore"));
    EXPECT_EQ(prompts.texts(), (QStringList{question, QStringLiteral("保存完毕！")}));
    EXPECT_EQ(folder.scalar(QStringLiteral("SELECT count(*) || ' ' || A8 FROM A")), QStringLiteral("1 3"));
    EXPECT_EQ(newest("action"), QStringLiteral("恢复"));
    EXPECT_EQ(newest("restores"), overwrite);
    waitForReading(QStringLiteral("history"));
    EXPECT_EQ(listed(), texts({"恢复 H1", "修改 H1", "新建 H1"}));
    choose(0);
    EXPECT_FALSE(restoreEnabled()) << "only an overwrite or a delete is undone";
}

TEST_F(HistoryTabTest, RestoringADeletedReportSavesItAgainWithoutAQuestion)
{
    save(report("H3", "5"));
    remove("h3");
    const QString deleted = seqOf("删除");
    openHistory();
    EXPECT_EQ(listed(), texts({"删除 H3", "新建 H3"}));
    choose(0);
    EXPECT_EQ(version(Field::XRayGrade), QStringLiteral("X线检查评级|5||changed"));

    driver.click(QStringLiteral("historyRestore"));
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("保存完毕！")});
    EXPECT_EQ(folder.scalar(QStringLiteral("SELECT A3 || ' ' || A8 FROM A")), QStringLiteral("H3 5"));
    EXPECT_EQ(newest("action"), QStringLiteral("恢复"));
    EXPECT_EQ(newest("restores"), deleted);
}

TEST_F(HistoryTabTest, AVersionThatCannotBeReadIsSaidSoAndNothingIsSaved)
{
    save(report("H1", "3"));
    save(report("H1", "4"));
    save(report("H1", "5"));
    openHistory();
    // The version as it is when 恢复此版本 is clicked: damaged, or gone, after it was shown.
    const struct
    {
        int row;
        const char* stored;
    } cases[] = {{0, "'[\"H1\"]'"}, {1, "NULL"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        choose(c.row);
        const QString seq = folder.scalar(
            QStringLiteral("SELECT seq FROM report_history ORDER BY seq DESC LIMIT 1 OFFSET %1").arg(c.row));
        folder.exec(QStringLiteral("UPDATE report_history SET before = %1 WHERE seq = %2")
                        .arg(QString::fromUtf8(c.stored), seq));
        prompts.clear();
        driver.click(QStringLiteral("historyRestore"));
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_TRUE(prompts.last().text.startsWith(QStringLiteral("无法读取此版本（修改记录第 %1 条）：").arg(seq)))
            << prompts.last().text.toStdString();
        EXPECT_EQ(folder.scalar(QStringLiteral("SELECT A8 FROM A")), QStringLiteral("5"));
        EXPECT_EQ(newest("action"), QStringLiteral("修改"));
    }
}

TEST_F(HistoryTabTest, ExportingTheHistoryWritesTheChangesListed)
{
    save(report("H1", "3"));
    save(report("H1", "4"));
    openHistory();
    const QString path = folder.path() + u"/修改记录.csv";
    files.answer(path);
    driver.click(QStringLiteral("historyCsv"));

    ASSERT_EQ(files.asked().size(), 1u);
    EXPECT_EQ(files.asked().back().suggestedName, QStringLiteral("修改记录-20241218.csv"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(written.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringLiteral("时间,操作,筛查编号,姓名,修改人,工作站"));
    EXPECT_TRUE(rows[1].contains(QStringLiteral(",修改,H1,王五,"))) << rows[1].toStdString();
    EXPECT_TRUE(prompts.shown().empty());
}

// The 病理结果 tab over reports stored as the report window stores them; its day is 2024-12-18.
class PathologyTabTest : public ReviewWindowTest
{
protected:
    void openPathology()
    {
        open();
        openTab(QStringLiteral("pathologyTab"));
        waitForReading(QStringLiteral("pathology"));
    }
    void choosePatient(const QString& number)
    {
        driver.type(QStringLiteral("pathologyNumber"), number);
        QTest::keyClick(driver.widget(QStringLiteral("pathologyNumber")), Qt::Key_Return);
        waitForReading(QStringLiteral("pathology"));
    }
    void addStored(const char* number, QDate date, const char* result)
    {
        const PathologyResult r{0, QString::fromUtf8(number), date, QStringLiteral("空心针穿刺"),
                                QString::fromUtf8(result), QStringLiteral("左"), {}, {}, {}};
        ASSERT_TRUE(PathologyStore(*writable()).add({&r, 1}).ok());
    }
    void fillForm(QDate date, const char* procedure, const char* result, const char* side, const char* note)
    {
        driver.find<DatePicker>(QStringLiteral("pathologyDate"))->setValue(date);
        driver.pick(QStringLiteral("pathologyProcedure"), QString::fromUtf8(procedure));
        driver.pick(QStringLiteral("pathologyResult"), QString::fromUtf8(result));
        driver.pick(QStringLiteral("pathologySide"), QString::fromUtf8(side));
        driver.type(QStringLiteral("pathologyNote"), QString::fromUtf8(note));
    }
    // What the form holds, as "date procedure result side note".
    QString form() const
    {
        const std::optional<QDate> date = driver.find<DatePicker>(QStringLiteral("pathologyDate"))->value();
        return QStringList{date ? date->toString(Qt::ISODate) : QString(), driver.text(QStringLiteral("pathologyProcedure")),
                           driver.text(QStringLiteral("pathologyResult")), driver.text(QStringLiteral("pathologySide")),
                           driver.text(QStringLiteral("pathologyNote"))}
            .join(u' ');
    }
    // The first `columns` columns of every row of a table, a row as one text.
    QStringList rowsOf(const char* table, int columns) const
    {
        const QAbstractItemModel* model = driver.find<QTableView>(QString::fromLatin1(table))->model();
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < columns; ++c)
                cells << model->index(r, c).data().toString();
            rows << cells.join(u' ');
        }
        return rows;
    }
    // 检查日期 and 筛查编号 of the work queue.
    QStringList queue() const { return rowsOf("pathologyTable", 2); }
    // 取材日期 to 备注 of the patient's results.
    QStringList results() const { return rowsOf("pathologyResults", 5); }
    void chooseResult(int row)
    {
        driver.find<QTableView>(QStringLiteral("pathologyResults"))->selectRow(row);
    }
    QString historyCount() const { return folder.scalar(QStringLiteral("SELECT count(*) FROM pathology_history")); }
    QString lastChange() const
    {
        return folder.scalar(
            QStringLiteral("SELECT action || ' ' || number FROM pathology_history ORDER BY seq DESC LIMIT 1"));
    }
    QString statusMessage() const
    {
        return driver.find<QStatusBar>(QStringLiteral("reviewStatusBar"))->currentMessage();
    }
};

TEST_F(PathologyTabTest, ANumberTypedInAnyCaseShowsThatPatientsReportsAndResults)
{
    folder.exec(QStringLiteral("INSERT INTO A (A1, A3, A8, A9, A12, A13, A14) VALUES"
                               " ('赵六', 'P1', '4', '3', '穿刺活检', '2024-11-05', '王医生'),"
                               " ('赵六', 'p1 ', '2', '', '', '2023-10-01', '李医生'),"
                               " ('孙七', 'P2', '4', '', '', '2024-11-06', '王医生')"));
    addStored("P1", QDate(2024, 11, 20), "浸润性癌");
    addStored("P2", QDate(2024, 11, 21), "良性");
    openPathology();

    choosePatient(QStringLiteral("  p1"));
    EXPECT_EQ(rowsOf("pathologyReports", 6),
              texts({"2024-11-05 赵六 4 3 穿刺活检 王医生", "2023-10-01 赵六 2   李医生"}));
    EXPECT_EQ(results(), texts({"2024-11-20 空心针穿刺 浸润性癌 左 "}));
    EXPECT_EQ(driver.text(QStringLiteral("pathologyPatient")), QStringLiteral("筛查编号 p1：2 份报告，1 条病理结果。"));

    choosePatient(QStringLiteral("Z9"));
    EXPECT_TRUE(rowsOf("pathologyReports", 1).isEmpty());
    EXPECT_TRUE(results().isEmpty());
    EXPECT_EQ(driver.text(QStringLiteral("pathologyPatient")),
              QStringLiteral("筛查编号 Z9：没有此编号的报告，仍可录入病理结果。"));
    EXPECT_TRUE(driver.button(QStringLiteral("pathologyAdd"))->isEnabled()) << "a result may come before its report";
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(PathologyTabTest, AddingCorrectingAndDeletingEachLeaveTheirHistoryRow)
{
    folder.exec(QStringLiteral("INSERT INTO A (A1, A3, A8, A13) VALUES ('赵六', 'P1', '4', '2024-11-05')"));
    openPathology();
    choosePatient(QStringLiteral("P1"));
    EXPECT_FALSE(driver.button(QStringLiteral("pathologyCorrect"))->isEnabled());

    fillForm(QDate(2024, 11, 20), "空心针穿刺", "高危病变", "左", "复查");
    driver.click(QStringLiteral("pathologyAdd"));
    waitForReading(QStringLiteral("pathology"));
    EXPECT_EQ(results(), texts({"2024-11-20 空心针穿刺 高危病变 左 复查"}));
    EXPECT_EQ(lastChange(), QStringLiteral("新建 P1"));
    EXPECT_EQ(statusMessage(), QStringLiteral("已添加病理结果：P1 2024-11-20 空心针穿刺 高危病变 左"));

    fillForm(QDate(2024, 12, 1), "细针抽吸", "良性", "右", "");
    chooseResult(0);
    EXPECT_EQ(form(), QStringLiteral("2024-11-20 空心针穿刺 高危病变 左 复查")) << "the result chosen fills the form";
    driver.pick(QStringLiteral("pathologyResult"), QStringLiteral("导管原位癌"));
    driver.click(QStringLiteral("pathologyCorrect"));
    waitForReading(QStringLiteral("pathology"));
    EXPECT_EQ(results(), texts({"2024-11-20 空心针穿刺 导管原位癌 左 复查"}));
    EXPECT_EQ(lastChange(), QStringLiteral("修改 P1"));
    EXPECT_EQ(historyCount(), QStringLiteral("2"));

    const QString question = QStringLiteral("确定删除这条病理结果吗？\nP1 2024-11-20 空心针穿刺 导管原位癌 左");
    chooseResult(0);
    prompts.answer(PromptAnswer::No);
    driver.click(QStringLiteral("pathologyDelete"));
    EXPECT_EQ(prompts.texts(), QStringList{question});
    EXPECT_EQ(results().size(), 1);
    EXPECT_EQ(historyCount(), QStringLiteral("2"));

    prompts.answer(PromptAnswer::Yes);
    driver.click(QStringLiteral("pathologyDelete"));
    waitForReading(QStringLiteral("pathology"));
    EXPECT_TRUE(results().isEmpty());
    EXPECT_EQ(folder.scalar(QStringLiteral("SELECT count(*) FROM pathology")), QStringLiteral("0"));
    EXPECT_EQ(lastChange(), QStringLiteral("删除 P1"));
    EXPECT_EQ(historyCount(), QStringLiteral("3"));
    EXPECT_EQ(prompts.texts(), (QStringList{question, question}));
}

// Whatever refuses a change is said in Chinese, the store is left as it was and the form keeps
// what was typed.
TEST_F(PathologyTabTest, ARefusalIsShownAndKeepsTheForm)
{
    addStored("P1", QDate(2024, 11, 20), "良性");
    addStored("P1", QDate(2024, 11, 25), "良性");
    openPathology();
    const struct
    {
        const char* name;
        const char* result; // "": none chosen
        const char* note;
        const char* button;
        const char* said;
    } cases[] = {
        {"nothing chosen", "", "待复核", "pathologyAdd", "病理结果未能添加：病理结果“”不是 良性、高危病变、导管原位癌、浸润性癌、未取得/不满意 之一"},
        {"a result already there", "良性", "", "pathologyAdd", "已有一条完全相同的病理结果，未重复添加。"},
        {"corrected into another", "良性", "", "pathologyCorrect", "病理结果未能修改：已有一条完全相同的病理结果。"},
        {"gone meanwhile", "浸润性癌", "待复核", "pathologyCorrect", "病理结果未能修改：这条病理结果已不存在，可能已被他人删除。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choosePatient(QStringLiteral("P1"));
        chooseResult(0);
        driver.find<DatePicker>(QStringLiteral("pathologyDate"))->setValue(QDate(2024, 11, 25));
        if (*c.result)
            driver.pick(QStringLiteral("pathologyResult"), QString::fromUtf8(c.result));
        else
            driver.find<QComboBox>(QStringLiteral("pathologyResult"))->setCurrentIndex(-1);
        driver.type(QStringLiteral("pathologyNote"), QString::fromUtf8(c.note));
        if (QString::fromUtf8(c.name) == u"gone meanwhile")
            folder.exec(QStringLiteral("DELETE FROM pathology WHERE procedure_date = '2024-11-20'"));
        const QString typed = form();
        const QString history = historyCount();
        prompts.clear();
        driver.click(QString::fromLatin1(c.button));
        EXPECT_EQ(prompts.texts(), QStringList{QString::fromUtf8(c.said)});
        EXPECT_EQ(form(), typed);
        EXPECT_EQ(historyCount(), history);
    }
}

TEST_F(PathologyTabTest, TheWorkQueueListsAGradeFourOrFiveExaminationUntilItsResultIsAdded)
{
    // 180 days before 2024-12-18 is 2024-06-21.
    folder.exec(QStringLiteral("INSERT INTO A (A1, A3, A8, A9, A13) VALUES"
                               " ('甲', 'Q1', '4', '', '2024-11-01'),"
                               " ('乙', 'Q2', '2', ' 5 ', '2024-06-21'),"
                               " ('丙', 'Q3', '3', '3', '2024-11-02'),"  // not graded 4 or 5
                               " ('丁', 'Q4', '4', '', '2024-06-20'),"   // too long ago
                               " ('戊', 'Q5', '5', '', '2024-11-10'),"   // its result is in
                               " ('己', 'Q6', '4', '', '2024-12-01'),"   // a result, but of an earlier examination
                               " ('庚', 'Q7', '4a', '', '2024-12-02')"));  // no grade the audit counts
    addStored("q5", QDate(2024, 11, 10), "良性");
    addStored("Q6", QDate(2023, 1, 5), "良性");
    openPathology();
    EXPECT_EQ(queue(), texts({"2024-06-21 Q2", "2024-11-01 Q1", "2024-12-01 Q6"}));

    QTableView* table = driver.find<QTableView>(QStringLiteral("pathologyTable"));
    // A double click as the user gives it: the press that comes first chooses the row.
    const QPoint cell = table->visualRect(table->model()->index(1, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    waitForReading(QStringLiteral("pathology"));
    EXPECT_EQ(driver.text(QStringLiteral("pathologyNumber")), QStringLiteral("Q1"));
    EXPECT_EQ(driver.text(QStringLiteral("pathologyPatient")), QStringLiteral("筛查编号 Q1：1 份报告，0 条病理结果。"));

    fillForm(QDate(2024, 11, 8), "空心针穿刺", "未取得/不满意", "双侧", "");
    driver.click(QStringLiteral("pathologyAdd"));
    waitForReading(QStringLiteral("pathology"));
    EXPECT_EQ(queue(), texts({"2024-06-21 Q2", "2024-12-01 Q6"}));
    EXPECT_TRUE(prompts.shown().empty());
}

// What a screen reader and the keyboard need: every control that takes the focus has a name and
// a spoken name, and Tab walks each tab's controls in the order they stand on the screen.
TEST_F(ReviewWindowTest, EveryControlIsNamedAndTabWalksEachTabInScreenOrder)
{
    open();
    QWidget& window = driver.window();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Qt's own parts (a spin box's line edit, a box's pop-up list) speak for their control.
        if (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().startsWith(u"qt_") || w->focusProxy() ||
            w->window() != &window)
            continue;
        EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    const auto order = [&](QWidget* tab, std::initializer_list<const char*> names) {
        QStringList walked;
        QWidget* first = tab->findChild<QWidget*>(QString::fromLatin1(*names.begin()));
        ASSERT_TRUE(first);
        QWidget* w = first;
        do {
            if (tab->isAncestorOf(w))
                if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
                    !w->objectName().startsWith(u"qt_"))
                    walked << w->objectName();
            w = w->nextInFocusChain();
        } while (w != first);
        EXPECT_EQ(walked, texts(names));
    };
    order(driver.widget(QStringLiteral("followUpTab")),
          {"followUpRange", "followUpFrom", "followUpTo", "followUpPhysician", "followUpRefresh",
           "followUpCsv", "followUpPdf", "followUpPrint", "followUpTable"});
    order(driver.widget(QStringLiteral("auditTab")),
          {"auditPeriodKind", "auditYear", "auditPart", "auditFrom", "auditTo", "auditRefresh", "auditCsv",
           "auditPdf", "auditPrint", "auditTable"});
    order(driver.widget(QStringLiteral("historyTab")),
          {"historyNumber", "historyWho", "historyAction", "historyFrom", "historyTo", "historyRefresh",
           "historyCsv", "historyPdf", "historyPrint", "historyTable", "historyVersions", "historyRestore",
           "historyAccess"});
    order(driver.widget(QStringLiteral("pathologyTab")),
          {"pathologyNumber", "pathologyRefresh", "pathologyCsv", "pathologyPdf", "pathologyPrint", "pathologyTable",
           "pathologyReports", "pathologyResults", "pathologyDate", "pathologyProcedure", "pathologyResult",
           "pathologySide", "pathologyNote", "pathologyAdd", "pathologyCorrect", "pathologyDelete"});
}

} // namespace
