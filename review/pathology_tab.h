#pragma once

#include "review/pathology_models.h"
#include "review/review_output.h"
#include "review/review_services.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace korvela {

class DatePicker;
class TabFrame;

// 病理结果: the pathology results of one patient, entered, corrected and deleted here. The patient is
// chosen by typing a screening number or from the work queue (examinations graded 4 or 5 still
// waiting for their result); the tab shows that patient's reports and results. Each change is
// written through a connection opened for that change only, then everything is read again.
class PathologyTab final : public QWidget
{
    Q_OBJECT
public:
    PathologyTab(ReviewWorker& worker, ReviewServices& services, QWidget* parent);

signals:
    void notice(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePatient();
    QWidget* makeForm();
    void connectControls();
    // Reads the work queue, and the patient of `number` (none when blank).
    void read(const QString& number);
    void refresh();
    void showView(const Result<PathologyView>& read, std::uint64_t request);
    void pickFromQueue(const QModelIndex& index);
    void chooseResult();
    // The result the form describes, of the patient shown.
    PathologyResult typed() const;
    const PathologyResult* selected() const;
    // Writes through a connection of its own; a refusal or failure is shown, and the form stays.
    bool write(const QString& failed, const std::function<Status(PathologyStore&)>& change);
    void add();
    void correct();
    void remove();
    void written(const QString& done);
    QString fileName() const;
    ReviewDocument document(const ExaminationModel& shown) const;
    void exportCsv();
    void exportPdf();
    void print();

    ReviewWorker& m_worker;
    ReviewServices& m_services;
    ExaminationModel m_queue;
    ExaminationModel m_reports;
    PathologyModel m_results;
    std::uint64_t m_request = 0;
    bool m_shownOnce = false;
    // The screening number shown, trimmed; empty when no patient is chosen.
    QString m_patient;

    QLineEdit* m_number = nullptr;
    TabFrame* m_frame = nullptr;
    QLabel* m_patientNote = nullptr;
    QTableView* m_reportsTable = nullptr;
    QTableView* m_resultsTable = nullptr;
    DatePicker* m_date = nullptr;
    QComboBox* m_procedure = nullptr;
    QComboBox* m_result = nullptr;
    QComboBox* m_side = nullptr;
    QLineEdit* m_note = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_correct = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace korvela
