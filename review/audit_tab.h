#pragma once

#include "review/review_models.h"
#include "review/review_output.h"
#include "review/review_services.h"

#include <QWidget>
#include <memory>

class QChartView;
class QSplitter;

namespace korvela {

class PeriodChoice;
class TabFrame;

// 统计: for a month, a quarter, a year or any days, a row per physician and the total (reports, the
// X-ray and ultrasound grades, the share sent for work-up, the follow-ups due and done), a chart
// of the X-ray grades per physician and one of the reports per month. Read again whenever the
// period changes and at 刷新.
class AuditTab final : public QWidget
{
    Q_OBJECT
public:
    AuditTab(ReviewWorker& worker, ReviewServices& services, QWidget* parent);

signals:
    void notice(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSplitter* makeTableAndCharts();
    void connectControls();
    void refresh();
    void showAudit(const Result<std::shared_ptr<const GradeAudit>>& read);
    void showCharts();
    // The table as tall as its rows (up to most of the tab), the charts below it the rest.
    void fitTable();
    QString periodName() const;
    QString fileName() const;
    ReviewDocument document(const AuditModel& shown) const;
    void exportCsv();
    void exportPdf();
    void print();

    ReviewWorker& m_worker;
    ReviewServices& m_services;
    AuditModel m_model;
    LatestReading m_reading;
    bool m_shownOnce = false;
    QString m_failure;

    PeriodChoice* m_periods = nullptr;
    TabFrame* m_frame = nullptr;
    QChartView* m_gradeChart = nullptr;
    QChartView* m_monthChart = nullptr;
    QSplitter* m_split = nullptr;
};

} // namespace korvela
