#include "review/audit_tab.h"

#include "core/logging.h"
#include "review/output_actions.h"
#include "review/period_choice.h"
#include "review/review_charts.h"
#include "review/review_log.h"
#include "review/tab_frame.h"

#include <QChartView>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace korvela {

namespace {

constexpr TabTexts kTexts{.prefix = "audit",
                          .tab = u"统计",
                          .what = u"评级统计",
                          .refresh = u"重新统计",
                          .progress = u"统计进度",
                          .status = u"统计说明",
                          .table = u"评级统计表",
                          .tableDescription = u"每位主检医师一行，最后一行为合计",
                          .tableLabel = u"评级统计表(&L)："};

// The choices, in the order they stand on the screen: the period's.
constexpr ChoiceText kChoices[] = {
    {"auditPeriodKind", u"统计时期", u"统计时期(&K)："},
    {"auditYear", u"年份", u"年份(&Y)"},
    {"auditPart", u"月份或季度"},
    {"auditFrom", u"统计检查日期从", u"检查日期从(&M)", kGroupSpace},
    {"auditTo", u"统计检查日期到", u"到(&T)"},
};

QChartView* chartView(const char* name, const QString& spoken, QWidget* parent)
{
    auto* view = new QChartView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(spoken);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    view->setFocusPolicy(Qt::NoFocus);
    return view;
}

QSplitter* splitter(Qt::Orientation orientation, const char* name, const QString& spoken, QWidget* parent)
{
    auto* split = new QSplitter(orientation, parent);
    split->setObjectName(QString::fromLatin1(name));
    split->setAccessibleName(spoken);
    return split;
}

void replaceChart(QChartView* view, std::unique_ptr<QChart> chart)
{
    QChart* old = view->chart();
    view->setChart(chart.release());
    delete old;
}

} // namespace

AuditTab::AuditTab(ReviewWorker& worker, ReviewServices& services, QWidget* parent)
    : QWidget(parent)
    , m_worker(worker)
    , m_services(services)
{
    m_periods = new PeriodChoice(this, kChoices, services.today());
    m_frame = new TabFrame(this, kTexts, m_model);
    m_frame->table()->verticalHeader()->hide();
    QVBoxLayout* layout = m_frame->layOut(kChoices);
    layout->addWidget(makeTableAndCharts(), 1);
    connectControls();
    // A year is the default: enough reports per physician for the shares to say something.
    m_periods->chooseKind(PeriodChoice::Year);
    connect(m_periods, &PeriodChoice::chosen, this, [this] {
        if (m_shownOnce)
            refresh();
    });
}

// The table above, the two charts side by side below it.
QSplitter* AuditTab::makeTableAndCharts()
{
    m_gradeChart = chartView("auditGradeChart", QStringLiteral("X线检查评级分布图"), this);
    m_monthChart = chartView("auditMonthChart", QStringLiteral("每月报告数折线图"), this);
    QSplitter* charts = splitter(Qt::Horizontal, "auditCharts", QStringLiteral("统计图"), this);
    charts->addWidget(m_gradeChart);
    charts->addWidget(m_monthChart);
    charts->setStretchFactor(0, 3);
    charts->setStretchFactor(1, 2);
    auto* tableBox = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    m_frame->addTable(tableLayout, 0);
    m_split = splitter(Qt::Vertical, "auditSplitter", QStringLiteral("统计表与统计图"), this);
    m_split->addWidget(tableBox);
    m_split->addWidget(charts);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    return m_split;
}

void AuditTab::connectControls()
{
    connect(m_frame, &TabFrame::refreshRequested, this, &AuditTab::refresh);
    connect(m_frame, &TabFrame::csvRequested, this, &AuditTab::exportCsv);
    connect(m_frame, &TabFrame::pdfRequested, this, &AuditTab::exportPdf);
    connect(m_frame, &TabFrame::printRequested, this, &AuditTab::print);
}

void AuditTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        refresh();
    }
}

void AuditTab::refresh()
{
    const std::optional<AuditPeriod> chosen = m_periods->period();
    if (!chosen) {
        m_reading.drop();
        m_frame->say(QStringLiteral("请选择统计的起止日期（“从”不能晚于“到”）。"));
        m_frame->readingEnded();
        return;
    }
    m_frame->readingStarted(QStringLiteral("正在统计…"));
    // A job already waiting for an earlier period is skipped: only the latest is read.
    m_reading.run<std::shared_ptr<const GradeAudit>>(
        m_worker, this,
        [period = *chosen](ReportDatabase& db) -> Result<std::shared_ptr<const GradeAudit>> {
            Result<GradeAudit> read = GradeAudit::read(db, period);
            if (!read)
                return read.failure();
            return std::make_shared<const GradeAudit>(std::move(read).value());
        },
        [this](const Result<std::shared_ptr<const GradeAudit>>& read) { showAudit(read); });
}

void AuditTab::showAudit(const Result<std::shared_ptr<const GradeAudit>>& read)
{
    m_frame->readingEnded();
    if (!read) {
        const QString failed = QStringLiteral("统计失败：") + read.failure().description;
        logFailure(lcReview(), QStringLiteral("reading the audit"), read.failure());
        m_frame->say(failed);
        m_services.prompts.message(failed, PromptIcon::Error);
        return;
    }
    m_model.setAudit(*read);
    m_frame->table()->resizeColumnsToContents();
    fitTable();
    showCharts();
    const GradeAudit& audit = **read;
    m_frame->say(QStringLiteral("%1：报告 %2 份，主检医师 %3 位；期内应随诊 %4 例，已随诊 %5 例。")
                     .arg(periodName())
                     .arg(audit.total.reports)
                     .arg(audit.physicians.size())
                     .arg(audit.total.followUpsDue)
                     .arg(audit.total.followUpsDone));
}

void AuditTab::fitTable()
{
    const int total = m_split->height();
    if (total <= 0)
        return;
    const QTableView* shown = m_frame->table();
    const int label = m_split->widget(0)->height() - shown->height();
    const int rows = shown->horizontalHeader()->height() + m_model.rowCount() * shown->rowHeight(0) +
                     2 * shown->frameWidth() + shown->horizontalScrollBar()->sizeHint().height();
    const int table = std::min(label + rows, total * 6 / 10);
    m_split->setSizes({table, total - table});
}

void AuditTab::showCharts()
{
    const GradeAudit* audit = m_model.audit();
    if (!audit)
        return;
    replaceChart(m_gradeChart, xrayGradeChart(*audit));
    replaceChart(m_monthChart, reportsPerMonthChart(*audit));
}

QString AuditTab::fileName() const
{
    const GradeAudit* audit = m_model.audit();
    if (!audit)
        return QStringLiteral("评级统计");
    return QStringLiteral("评级统计-%1-%2")
        .arg(audit->period.from.toString(QStringLiteral("yyyyMMdd")),
             audit->period.to.toString(QStringLiteral("yyyyMMdd")));
}

QString AuditTab::periodName() const
{
    const GradeAudit* audit = m_model.audit();
    if (!audit)
        return {};
    const AuditPeriod& p = audit->period;
    return QStringLiteral("%1 至 %2").arg(p.from.toString(Qt::ISODate), p.to.toString(Qt::ISODate));
}

ReviewDocument AuditTab::document(const AuditModel& shown) const
{
    ReviewDocument doc;
    doc.title = QStringLiteral("主检医师评级统计");
    doc.notes
        << QStringLiteral("统计时期：") + periodName()
        << QStringLiteral(
               "X线0/4/5级占比：X线检查评级为0、4或5级（需进一步检查）的报告占评为0至6级报告的比例。"
               "评级去掉首尾空格后为一位数字0至6者按该级计，空白为“未评”，其余（如“3类”、“4a”、全角数字）为“"
               "其它”。")
        << QStringLiteral(
               "期内应随诊：应随诊日期在统计时期内的随访；已随诊：同一筛查编号其后有检查日期更晚的报告。")
        << madeAtNote();
    doc.table = &shown;
    if (const std::shared_ptr<const GradeAudit> audit = shown.sharedAudit()) {
        doc.charts.push_back([audit] { return xrayGradeChart(*audit); });
        doc.charts.push_back([audit] { return reportsPerMonthChart(*audit); });
    }
    return doc;
}

void AuditTab::exportCsv()
{
    emit notice(korvela::exportCsv(m_services, m_model, fileName()));
}

void AuditTab::exportPdf()
{
    AuditModel shown;
    shown.setAudit(m_model.sharedAudit());
    emit notice(korvela::exportPdf(this, m_services, document(shown), fileName()));
}

void AuditTab::print()
{
    AuditModel shown;
    shown.setAudit(m_model.sharedAudit());
    emit notice(printDocument(this, m_services, document(shown)));
}

} // namespace korvela
