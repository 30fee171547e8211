#include "review/outcome_tab.h"

#include "core/logging.h"
#include "review/output_actions.h"
#include "review/period_choice.h"
#include "review/review_charts.h"
#include "review/review_log.h"
#include "review/tab_frame.h"

#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace korvela {

namespace {

constexpr TabTexts kTexts{.prefix = "outcome",
                          .tab = u"审计",
                          .what = u"医学审计",
                          .refresh = u"重新审计",
                          .progress = u"审计进度",
                          .status = u"审计说明",
                          .table = u"医学审计表",
                          .tableDescription = u"每位主检医师一行，最后一行为合计",
                          .tableLabel = u"医学审计表(&L)："};

// The choices, in the order they stand on the screen: the period's first.
enum { kGrade = 5, kPhysician };
constexpr ChoiceText kChoices[] = {
    {"outcomePeriodKind", u"审计时期", u"审计时期(&K)："},
    {"outcomeYear", u"年份", u"年份(&Y)"},
    {"outcomePart", u"月份或季度"},
    {"outcomeFrom", u"审计检查日期从", u"检查日期从(&M)", kGroupSpace},
    {"outcomeTo", u"审计检查日期到", u"到(&T)"},
    {"outcomeGrade", u"判读依据", u"评级(&G)", kGroupSpace},
    {"outcomePhysician", u"主检医师", u"主检医师(&D)", kGroupSpace},
};

// In the order of GradeRead.
constexpr const char16_t* kGrades[] = {u"X线", u"超声", u"任一"};

} // namespace

OutcomeTab::OutcomeTab(ReviewWorker& worker, ReviewServices& services, QWidget* parent)
    : QWidget(parent)
    , m_worker(worker)
    , m_services(services)
    , m_falseNegatives(QStringLiteral("病理结果"))
    , m_lost(QStringLiteral("失访原因"))
{
    makeChoices();
    m_frame = new TabFrame(this, kTexts, m_model);
    m_frame->table()->verticalHeader()->hide();
    QVBoxLayout* layout = m_frame->layOut(kChoices);
    m_warnings = new QLabel(this);
    m_warnings->setObjectName(QStringLiteral("outcomeWarnings"));
    m_warnings->setAccessibleName(QStringLiteral("审计提示"));
    m_warnings->setWordWrap(true);
    m_warnings->setStyleSheet(QStringLiteral("color: #b03000;"));
    m_warnings->hide();
    layout->addWidget(m_warnings);
    layout->addWidget(makeTablesAndChart(), 1);
    QWidget::setTabOrder(m_frame->table(), m_falseNegativeTable);
    QWidget::setTabOrder(m_falseNegativeTable, m_lostTable);
    connectControls();
    // A year is the default, as on 统计.
    m_periods->chooseKind(PeriodChoice::Year);
}

void OutcomeTab::makeChoices()
{
    m_periods = new PeriodChoice(this, kChoices, m_services.today());
    m_grade = named(new QComboBox(this), kChoices[kGrade]);
    for (const char16_t* grade : kGrades)
        m_grade->addItem(QString::fromUtf16(grade));
    m_physician = named(new QComboBox(this), kChoices[kPhysician]);
    m_physician->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_physician->addItem(QStringLiteral("全部"));
}

// The figures above; below them the two lists side by side and the chart.
QWidget* OutcomeTab::makeTablesAndChart()
{
    m_falseNegativeTable = detailTable("outcomeFalseNegatives", QStringLiteral("假阴性名单"), m_falseNegatives, this);
    m_lostTable = detailTable("outcomeLost", QStringLiteral("失访名单"), m_lost, this);
    m_chart = new QChartView(this);
    m_chart->setObjectName(QStringLiteral("outcomeChart"));
    m_chart->setAccessibleName(QStringLiteral("召回率与癌检出率图"));
    m_chart->setRenderHint(QPainter::Antialiasing);
    // Wide enough for the box and a score of physicians' points to be told apart.
    m_chart->setMinimumSize(460, 260);
    m_chart->setFocusPolicy(Qt::NoFocus);

    auto* below = new QSplitter(Qt::Horizontal, this);
    below->setObjectName(QStringLiteral("outcomeLists"));
    below->setAccessibleName(QStringLiteral("名单与图"));
    below->addWidget(labelled(QStringLiteral("假阴性(&N)："), m_falseNegativeTable, nullptr, this));
    below->addWidget(labelled(QStringLiteral("失访(&O)："), m_lostTable, nullptr, this));
    below->addWidget(m_chart);

    auto* tableBox = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    m_frame->addTable(tableLayout, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("outcomeSplitter"));
    split->setAccessibleName(QStringLiteral("审计表与名单"));
    split->addWidget(tableBox);
    split->addWidget(below);
    return split;
}

void OutcomeTab::connectControls()
{
    const auto again = [this] {
        if (m_shownOnce)
            refresh();
    };
    connect(m_periods, &PeriodChoice::chosen, this, again);
    connect(m_grade, &QComboBox::activated, this, again);
    connect(m_physician, &QComboBox::activated, this, again);
    connect(m_frame, &TabFrame::refreshRequested, this, &OutcomeTab::refresh);
    connect(m_frame, &TabFrame::csvRequested, this, &OutcomeTab::exportCsv);
    connect(m_frame, &TabFrame::pdfRequested, this, &OutcomeTab::exportPdf);
    connect(m_frame, &TabFrame::printRequested, this, &OutcomeTab::print);
}

void OutcomeTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        refresh();
    }
}

void OutcomeTab::refresh()
{
    const std::optional<AuditPeriod> chosen = m_periods->period();
    if (!chosen) {
        m_reading.drop();
        m_frame->say(QStringLiteral("请选择审计的起止日期（“从”不能晚于“到”）。"));
        m_frame->readingEnded();
        return;
    }
    m_frame->readingStarted(QStringLiteral("正在审计…"));
    const OutcomeQuery query{*chosen, GradeRead(m_grade->currentIndex()),
                             m_physician->currentIndex() > 0 ? m_physician->currentText() : QString(),
                             m_services.today()};
    const QString rangesFile = acceptableRangesFile(m_services.programFolder);
    // A job already waiting for an earlier choice is skipped: only the latest is read.
    m_reading.run<std::shared_ptr<const Shown>>(
        m_worker, this,
        [query, rangesFile](ReportDatabase& db) -> Result<std::shared_ptr<const Shown>> {
            Result<OutcomeAudit> read = OutcomeAudit::read(db, query);
            if (!read)
                return read.failure();
            return std::make_shared<const Shown>(Shown{std::move(read).value(), AcceptableRanges::read(rangesFile)});
        },
        [this](const Result<std::shared_ptr<const Shown>>& read) { showAudit(read); });
}

void OutcomeTab::showAudit(const Result<std::shared_ptr<const Shown>>& read)
{
    m_frame->readingEnded();
    if (!read) {
        const QString failed = QStringLiteral("审计失败：") + read.failure().description;
        logFailure(lcReview(), QStringLiteral("reading the medical audit"), read.failure());
        m_frame->say(failed);
        m_services.prompts.message(failed, PromptIcon::Error);
        return;
    }
    m_shown = *read;
    const OutcomeAudit& audit = m_shown->audit;
    if (audit.query.physician.isEmpty())
        fillPhysicians(audit);
    m_model.setAudit(audit, m_shown->ranges);
    m_falseNegatives.setEntries(audit.falseNegatives);
    m_lost.setEntries(audit.lost);
    for (QTableView* table : {m_frame->table(), m_falseNegativeTable, m_lostTable})
        table->resizeColumnsToContents();
    QStringList warnings = audit.warnings;
    if (!m_shown->ranges.note.isEmpty())
        warnings << m_shown->ranges.note;
    m_warnings->setText(warnings.join(u'\n'));
    m_warnings->setVisible(!warnings.isEmpty());
    QChart* old = m_chart->chart();
    m_chart->setChart(recallCdrChart(audit, m_shown->ranges).release());
    delete old;
    m_frame->say(QStringLiteral("%1：检查 %2 例（未计入 %3 例），假阴性 %4 例，失访 %5 例。%6超出参考范围。")
                     .arg(periodName())
                     .arg(audit.total.examinations)
                     .arg(audit.total.notCounted)
                     .arg(audit.falseNegatives.size())
                     .arg(audit.lost.size())
                     .arg(outsideMark()));
}

void OutcomeTab::fillPhysicians(const OutcomeAudit& audit)
{
    const QString chosen = m_physician->currentText();
    m_physician->clear();
    m_physician->addItem(QStringLiteral("全部"));
    for (const OutcomeFigures& f : audit.physicians)
        if (!f.physician.isEmpty())
            m_physician->addItem(f.physician);
    m_physician->setCurrentIndex(std::max(0, m_physician->findText(chosen)));
}

QString OutcomeTab::periodName() const
{
    if (!m_shown)
        return {};
    const AuditPeriod& p = m_shown->audit.query.period;
    return QStringLiteral("%1 至 %2").arg(p.from.toString(Qt::ISODate), p.to.toString(Qt::ISODate));
}

QString OutcomeTab::fileName() const
{
    if (!m_shown)
        return QStringLiteral("医学审计");
    const AuditPeriod& p = m_shown->audit.query.period;
    return QStringLiteral("医学审计-%1-%2")
        .arg(p.from.toString(QStringLiteral("yyyyMMdd")), p.to.toString(QStringLiteral("yyyyMMdd")));
}

ReviewDocument OutcomeTab::document(OutcomeModel& table) const
{
    ReviewDocument doc;
    doc.title = QStringLiteral("医学审计");
    doc.table = &table;
    if (!m_shown)
        return doc;
    // The figures as they are now: a reading that ends while the pages are made changes the tab only.
    table.setAudit(m_shown->audit, m_shown->ranges);
    const OutcomeAudit& audit = m_shown->audit;
    doc.notes << QStringLiteral("审计时期：") + periodName()
              << QStringLiteral("评级：%1；主检医师：%2")
                     .arg(QString::fromUtf16(kGrades[int(audit.query.grade)]),
                          audit.query.physician.isEmpty() ? QStringLiteral("全部") : audit.query.physician)
              << QStringLiteral(
                     "阳性为0、4、5级；癌为检查当日至365天内、下次检查之前的导管原位癌或浸润性癌病理结果。"
                     "括号内为参考范围，%1为超出参考范围。")
                     .arg(outsideMark());
    doc.notes << audit.warnings;
    if (!m_shown->ranges.note.isEmpty())
        doc.notes << m_shown->ranges.note;
    for (const auto& [caption, entries] : {std::pair{QStringLiteral("假阴性"), &audit.falseNegatives},
                                           std::pair{QStringLiteral("失访"), &audit.lost}})
        for (const ListedExamination& e : *entries)
            doc.notes << caption + u'：' + listedRow(e).join(u' ');
    doc.notes << madeAtNote();
    doc.charts.push_back([shown = m_shown] { return recallCdrChart(shown->audit, shown->ranges); });
    return doc;
}

void OutcomeTab::exportCsv()
{
    emit notice(korvela::exportCsv(m_services, m_model, fileName()));
}

void OutcomeTab::exportPdf()
{
    OutcomeModel shown;
    emit notice(korvela::exportPdf(this, m_services, document(shown), fileName()));
}

void OutcomeTab::print()
{
    OutcomeModel shown;
    emit notice(printDocument(this, m_services, document(shown)));
}

} // namespace korvela
