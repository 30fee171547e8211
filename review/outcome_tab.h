#pragma once

#include "review/outcome_audit.h"
#include "review/review_models.h"
#include "review/review_output.h"
#include "review/review_services.h"

#include <QWidget>
#include <memory>

class QChartView;
class QComboBox;
class QLabel;
class QTableView;

namespace korvela {

class PeriodChoice;
class TabFrame;

// 审计: the medical audit of a period, judged by the X-ray grade, the ultrasound grade or either,
// of every physician or one: a row per physician and the total (recall, PPV1-3, CDR, sensitivity,
// specificity, the share of cancers in situ, each as its counts, a figure outside its acceptable
// range in red and marked), the warnings and the ranges file's note above it, the false
// negatives and the examinations lost to follow-up below it, and a chart of recall against CDR.
// Read again whenever a choice changes and at 刷新.
class OutcomeTab final : public QWidget
{
    Q_OBJECT
public:
    OutcomeTab(ReviewWorker& worker, ReviewServices& services, QWidget* parent);

signals:
    void notice(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What a reading gives: the audit and the ranges it is judged by.
    struct Shown
    {
        OutcomeAudit audit;
        AcceptableRanges ranges;
    };

    void makeChoices();
    QWidget* makeTablesAndChart();
    void connectControls();
    void refresh();
    void showAudit(const Result<std::shared_ptr<const Shown>>& read);
    // The physicians of an audit of all of them, keeping the one chosen.
    void fillPhysicians(const OutcomeAudit& audit);
    QString periodName() const;
    QString fileName() const;
    // The document of the audit shown, its table `table` filled with the figures.
    ReviewDocument document(OutcomeModel& table) const;
    void exportCsv();
    void exportPdf();
    void print();

    ReviewWorker& m_worker;
    ReviewServices& m_services;
    OutcomeModel m_model;
    ListedModel m_falseNegatives;
    ListedModel m_lost;
    std::shared_ptr<const Shown> m_shown;
    LatestReading m_reading;
    bool m_shownOnce = false;

    PeriodChoice* m_periods = nullptr;
    QComboBox* m_grade = nullptr;
    QComboBox* m_physician = nullptr;
    TabFrame* m_frame = nullptr;
    QLabel* m_warnings = nullptr;
    QTableView* m_falseNegativeTable = nullptr;
    QTableView* m_lostTable = nullptr;
    QChartView* m_chart = nullptr;
};

} // namespace korvela
