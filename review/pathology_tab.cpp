#include "review/pathology_tab.h"

#include "core/logging.h"
#include "records/report_sql.h"
#include "review/output_actions.h"
#include "review/review_log.h"
#include "review/tab_frame.h"
#include "widgets/busy.h"
#include "widgets/date_picker.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>

namespace korvela {

namespace {

constexpr TabTexts kTexts{.prefix = "pathology",
                          .tab = u"病理结果",
                          .what = u"待录入病理结果的检查",
                          .refresh = u"重新读取待录入的检查和此患者的病理结果",
                          .progress = u"读取进度",
                          .status = u"病理结果说明",
                          .table = u"待录入病理结果的检查",
                          .tableDescription = u"近180天内X线或超声评级为4或5、尚无病理结果的检查，等待最久的在前；双击选择患者",
                          .tableLabel = u"待录入病理结果的检查(&Q)："};

constexpr ChoiceText kChoices[] = {{"pathologyNumber", u"筛查编号", u"筛查编号(&N)："}};

constexpr char16_t kNoPatient[] = u"输入筛查编号后按回车，或双击上面列表中的一项，选择患者。";

// The columns of the work queue and of the patient's reports.
constexpr Field kQueueColumns[] = {Field::ExamDate,  Field::ScreeningNumber, Field::PatientName,
                                   Field::XRayGrade, Field::UltrasoundGrade, Field::Physician};
constexpr Field kReportColumns[] = {Field::ExamDate,        Field::PatientName,         Field::XRayGrade,
                                    Field::UltrasoundGrade, Field::RecommendedHandling, Field::Physician};

// A box offering `items`, none chosen: a result is never entered by a choice nobody made.
QComboBox* choiceBox(const char* name, const QString& spoken, const QStringList& items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(spoken);
    box->addItems(items);
    box->setCurrentIndex(-1);
    return box;
}

QPushButton* button(const char* name, const QString& caption, const QString& spoken, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(spoken);
    return b;
}

// "2024-12-20 空心针穿刺 浸润性癌 左"
QString describe(const PathologyResult& r)
{
    return QStringList{r.date.toString(Qt::ISODate), r.procedure, r.result, r.side}.join(u' ');
}

} // namespace

PathologyTab::PathologyTab(ReviewWorker& worker, ReviewServices& services, QWidget* parent)
    : QWidget(parent)
    , m_worker(worker)
    , m_services(services)
    , m_queue(kQueueColumns)
    , m_reports(kReportColumns)
{
    m_number = named(new QLineEdit(this), kChoices[0]);
    m_frame = new TabFrame(this, kTexts, m_queue);
    QTableView* queue = m_frame->table();
    queue->setSelectionBehavior(QAbstractItemView::SelectRows);
    queue->setSelectionMode(QAbstractItemView::SingleSelection);
    queue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    queue->verticalHeader()->hide();
    queue->horizontalHeader()->setStretchLastSection(true);
    QVBoxLayout* layout = m_frame->layOut(kChoices);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("pathologySplitter"));
    split->setAccessibleName(QStringLiteral("待录入的检查与此患者的报告和病理结果"));
    auto* queueBox = new QWidget(split);
    auto* queueLayout = new QVBoxLayout(queueBox);
    queueLayout->setContentsMargins(0, 0, 0, 0);
    m_frame->addTable(queueLayout, 1);
    split->addWidget(queueBox);
    split->addWidget(makePatient());
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);

    QWidget* previous = queue;
    for (QWidget* next : std::initializer_list<QWidget*>{m_reportsTable, m_resultsTable, m_date, m_procedure, m_result,
                                                         m_side, m_note, m_add, m_correct, m_delete}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    connectControls();
}

// The patient chosen: a line saying who it is, the reports beside the results and the form.
QWidget* PathologyTab::makePatient()
{
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_patientNote = new QLabel(QString::fromUtf16(kNoPatient), box);
    m_patientNote->setObjectName(QStringLiteral("pathologyPatient"));
    m_patientNote->setAccessibleName(QStringLiteral("所选患者"));
    m_patientNote->setWordWrap(true);
    layout->addWidget(m_patientNote);

    m_reportsTable = detailTable("pathologyReports", QStringLiteral("此患者的报告"), m_reports, box);
    m_reportsTable->setAccessibleDescription(QStringLiteral("此筛查编号的报告，最新的在前"));
    m_resultsTable = detailTable("pathologyResults", QStringLiteral("此患者的病理结果"), m_results, box);
    m_resultsTable->setAccessibleDescription(QStringLiteral("此筛查编号的病理结果，按取材日期排列；选中一条可修改或删除"));
    m_resultsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* results = labelled(QStringLiteral("此患者的病理结果(&L)："), m_resultsTable, nullptr, box);
    results->layout()->addWidget(makeForm());

    auto* split = new QSplitter(Qt::Horizontal, box);
    split->setObjectName(QStringLiteral("pathologyPatientSplitter"));
    split->setAccessibleName(QStringLiteral("此患者的报告与病理结果"));
    split->addWidget(labelled(QStringLiteral("此患者的报告(&R)："), m_reportsTable, nullptr, split));
    split->addWidget(results);
    layout->addWidget(split, 1);
    return box;
}

// The fields of a result, then 添加, 修改 and 删除.
QWidget* PathologyTab::makeForm()
{
    auto* form = new QWidget(this);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    m_date = new DatePicker(form);
    m_date->setObjectName(QStringLiteral("pathologyDate"));
    m_date->setAccessibleName(pathologyCaption(PathologyField::Date));
    m_date->setValue(std::nullopt);
    m_procedure = choiceBox("pathologyProcedure", pathologyCaption(PathologyField::Procedure), pathologyProcedures(), form);
    m_result = choiceBox("pathologyResult", pathologyCaption(PathologyField::Result), pathologyResults(), form);
    m_side = choiceBox("pathologySide", pathologyCaption(PathologyField::Side), pathologySides(), form);
    m_note = new QLineEdit(form);
    m_note->setObjectName(QStringLiteral("pathologyNote"));
    m_note->setAccessibleName(pathologyCaption(PathologyField::Note));

    const std::pair<const char16_t*, QWidget*> fields[] = {
        {u"取材日期(&T)：", m_date}, {u"取材方式(&M)：", m_procedure}, {u"病理结果(&G)：", m_result},
        {u"侧别(&B)：", m_side},     {u"备注(&K)：", m_note}};
    int at = 0;
    for (const auto& [caption, field] : fields) {
        auto* label = new QLabel(QString::fromUtf16(caption), form);
        label->setBuddy(field);
        // Two fields a row; the note has a row of its own.
        const int row = at / 2, column = (at % 2) * 2;
        grid->addWidget(label, row, column);
        if (field == m_note)
            grid->addWidget(field, row, column + 1, 1, 3);
        else
            grid->addWidget(field, row, column + 1);
        ++at;
    }
    m_add = button("pathologyAdd", QStringLiteral("添加(&A)"), QStringLiteral("添加病理结果"), form);
    m_correct = button("pathologyCorrect", QStringLiteral("修改(&E)"), QStringLiteral("修改所选病理结果"), form);
    m_delete = button("pathologyDelete", QStringLiteral("删除(&D)"), QStringLiteral("删除所选病理结果"), form);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_add, m_correct, m_delete}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, (at + 1) / 2 + 1, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return form;
}

void PathologyTab::connectControls()
{
    connect(m_number, &QLineEdit::returnPressed, this, [this] { read(m_number->text()); });
    connect(m_frame->table(), &QTableView::activated, this, &PathologyTab::pickFromQueue);
    connect(m_resultsTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &PathologyTab::chooseResult);
    connect(m_add, &QPushButton::clicked, this, &PathologyTab::add);
    connect(m_correct, &QPushButton::clicked, this, &PathologyTab::correct);
    connect(m_delete, &QPushButton::clicked, this, &PathologyTab::remove);
    connect(m_frame, &TabFrame::refreshRequested, this, &PathologyTab::refresh);
    connect(m_frame, &TabFrame::csvRequested, this, &PathologyTab::exportCsv);
    connect(m_frame, &TabFrame::pdfRequested, this, &PathologyTab::exportPdf);
    connect(m_frame, &TabFrame::printRequested, this, &PathologyTab::print);
}

void PathologyTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        refresh();
    }
}

void PathologyTab::refresh()
{
    read(m_patient);
}

void PathologyTab::read(const QString& number)
{
    const std::uint64_t request = ++m_request;
    m_frame->readingStarted(QStringLiteral("正在读取…"));
    m_worker.run<PathologyView>(
        this, [number, today = m_services.today()](ReportDatabase& db) { return PathologyView::read(db, number, today); },
        [this, request](const Result<PathologyView>& read) { showView(read, request); });
}

void PathologyTab::showView(const Result<PathologyView>& read, std::uint64_t request)
{
    if (request != m_request)
        return;
    m_frame->readingEnded();
    if (!read) {
        const QString failed = QStringLiteral("病理结果读取失败：") + read.failure().description;
        logFailure(lcReview(), QStringLiteral("reading the pathology results"), read.failure());
        m_frame->say(failed);
        m_services.prompts.message(failed, PromptIcon::Error);
        return;
    }
    m_queue.setExaminations(read->queue);
    m_reports.setExaminations(read->reports);
    m_results.setResults(read->results);
    m_patient = read->number;
    m_frame->table()->resizeColumnsToContents();
    m_reportsTable->resizeColumnsToContents();
    m_resultsTable->resizeColumnsToContents();
    if (m_patient.isEmpty())
        m_patientNote->setText(QString::fromUtf16(kNoPatient));
    else if (read->reports.empty())
        m_patientNote->setText(QStringLiteral("筛查编号 %1：没有此编号的报告，仍可录入病理结果。").arg(m_patient));
    else
        m_patientNote->setText(QStringLiteral("筛查编号 %1：%2 份报告，%3 条病理结果。")
                                   .arg(m_patient)
                                   .arg(read->reports.size())
                                   .arg(read->results.size()));
    m_add->setEnabled(!m_patient.isEmpty());
    chooseResult();
    m_frame->say(QStringLiteral("待录入病理结果的检查 %1 项。（%2 读取）")
                     .arg(read->queue.size())
                     .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}

void PathologyTab::pickFromQueue(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_queue.rowCount())
        return;
    const QString number = trimBlanks(m_queue.examinations()[std::size_t(index.row())][Field::ScreeningNumber]);
    m_number->setText(number);
    read(number);
}

const PathologyResult* PathologyTab::selected() const
{
    const int row = m_resultsTable->currentIndex().row();
    return row >= 0 && row < m_results.rowCount() ? &m_results.results()[std::size_t(row)] : nullptr;
}

// The result chosen is put in the form, to be corrected; choosing none leaves the form as it is.
void PathologyTab::chooseResult()
{
    const PathologyResult* r = selected();
    m_correct->setEnabled(r);
    m_delete->setEnabled(r);
    if (!r)
        return;
    m_date->setValue(r->date);
    m_procedure->setCurrentIndex(m_procedure->findText(r->procedure));
    m_result->setCurrentIndex(m_result->findText(r->result));
    m_side->setCurrentIndex(m_side->findText(r->side));
    m_note->setText(r->note);
}

PathologyResult PathologyTab::typed() const
{
    PathologyResult r;
    r.number = m_patient;
    r.date = m_date->value().value_or(QDate());
    r.procedure = m_procedure->currentText();
    r.result = m_result->currentText();
    r.side = m_side->currentText();
    r.note = m_note->text().trimmed();
    return r;
}

bool PathologyTab::write(const QString& failed, const std::function<Status(PathologyStore&)>& change)
{
    Status done;
    {
        DisabledWhileBusy busy(this);
        WaitCursor wait(window());
        // A connection of its own for this one change, closed at its end: the tab reads through a
        // connection that cannot write.
        Result<std::unique_ptr<ReportDatabase>> opened = m_services.openWritableStore();
        if (opened) {
            PathologyStore store(**opened);
            done = change(store);
        } else {
            done = opened.failure();
        }
    }
    if (!done) {
        logFailure(lcReview(), QStringLiteral("writing a pathology result"), done.failure());
        m_services.prompts.message(failed + done.failure().description, PromptIcon::Error);
    }
    return done.ok();
}

void PathologyTab::add()
{
    const PathologyResult r = typed();
    int added = 0;
    const bool stored = write(QStringLiteral("病理结果未能添加："), [&](PathologyStore& store) -> Status {
        const Result<int> rows = store.add({&r, 1});
        if (rows)
            added = *rows;
        return rows.status();
    });
    if (!stored)
        return;
    if (added == 0) {
        m_services.prompts.message(QStringLiteral("已有一条完全相同的病理结果，未重复添加。"), PromptIcon::Information);
        return;
    }
    written(QStringLiteral("已添加病理结果：%1 %2").arg(r.number, describe(r)));
}

void PathologyTab::correct()
{
    const PathologyResult* chosen = selected();
    if (!chosen)
        return;
    PathologyResult r = typed();
    r.id = chosen->id;
    r.number = chosen->number;
    if (write(QStringLiteral("病理结果未能修改："), [&r](PathologyStore& store) { return store.correct(r); }))
        written(QStringLiteral("已修改病理结果：%1 %2").arg(r.number, describe(r)));
}

void PathologyTab::remove()
{
    const PathologyResult* chosen = selected();
    if (!chosen)
        return;
    const PathologyResult r = *chosen;
    if (!m_services.prompts.ask(QStringLiteral("确定删除这条病理结果吗？\n%1 %2").arg(r.number, describe(r))))
        return;
    if (write(QStringLiteral("病理结果未能删除："), [&r](PathologyStore& store) { return store.remove(r.id); }))
        written(QStringLiteral("已删除病理结果：%1 %2").arg(r.number, describe(r)));
}

void PathologyTab::written(const QString& done)
{
    emit notice(done);
    read(m_patient);
}

ReviewDocument PathologyTab::document(const ExaminationModel& shown) const
{
    ReviewDocument doc;
    doc.title = QStringLiteral("待录入病理结果的检查");
    doc.notes << QStringLiteral("近%1天内X线或超声评级为4或5、尚无病理结果的检查，共 %2 项，等待最久的在前。")
                     .arg(kWorkQueueDays)
                     .arg(shown.rowCount())
              << madeAtNote();
    doc.table = &shown;
    return doc;
}

QString PathologyTab::fileName() const
{
    return QStringLiteral("待录入病理结果-") + m_services.today().toString(QStringLiteral("yyyyMMdd"));
}

void PathologyTab::exportCsv()
{
    emit notice(korvela::exportCsv(m_services, m_queue, fileName()));
}

void PathologyTab::exportPdf()
{
    // A copy of what is shown: a reading that arrives while the pages are painted changes only the
    // window's list.
    ExaminationModel shown(kQueueColumns);
    shown.setExaminations(m_queue.examinations());
    emit notice(korvela::exportPdf(this, m_services, document(shown), fileName()));
}

void PathologyTab::print()
{
    ExaminationModel shown(kQueueColumns);
    shown.setExaminations(m_queue.examinations());
    emit notice(printDocument(this, m_services, document(shown)));
}

} // namespace korvela
