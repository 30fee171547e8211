#pragma once

#include "review/review_models.h"
#include "review/review_output.h"
#include "review/review_services.h"

#include <QWidget>
#include <atomic>
#include <cstdint>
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
    void showAudit(const Result<std::shared_ptr<const GradeAudit>>& read, std::uint64_t request);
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
    std::uint64_t m_request = 0;
    bool m_shownOnce = false;
    QString m_failure;
    // The request the worker is to read; an earlier one still waiting is skipped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_latest;

    PeriodChoice* m_periods = nullptr;
    TabFrame* m_frame = nullptr;
    QChartView* m_gradeChart = nullptr;
    QChartView* m_monthChart = nullptr;
    QSplitter* m_split = nullptr;
};

} // namespace korvela
