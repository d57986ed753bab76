/*
 * Lets the operator tick devices, choose the address field, run the write and save the report.
 * Start builds a TWriteDevicesRun on the window's thread and gives it to a worker thread, which
 * sends rows, status texts and its end back through FCalls. FRows and the widgets are therefore
 * touched on the window's thread only and need no lock. A joinable FWorker is what counts as
 * running: Finished joins it, releases the run and enables the controls again. Closing during a
 * run only asks for a stop, and Finished then closes the window.
 */
#include "configurator/WriteDevicesDlg.h"

#include "Shared/Forms/WindowCalls.h"
#include "configurator/ParamFiles.h"
#include "configurator/ProvisionImage.h"
#include "configurator/WriteDevices.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TWriteDevicesDialog::TWriteDevicesDialog(TParamDocument& document, const char* devicesText,
                                         TAddressFieldMemory memory, QWidget* parent)
    : QDialog(parent), FDocument(document), FTargets(WriteTargets(devicesText)),
      FMemory(std::move(memory)), FCalls(new TWindowCalls(this)) {
    setObjectName("WriteDevicesDialog");
    setWindowTitle("Записать в несколько устройств");
    setAccessibleName("Записать в несколько устройств");
    CreateControls();
    UpdateActions();
}

TWriteDevicesDialog::~TWriteDevicesDialog() {
    // The thread is joinable from Start until Finished joins it, so past this check FRun is set.
    if (!FWorker.joinable())
        return;
    FRun->Stop();
    // Set before events are served, because the loop below may deliver the posted Finished, which
    // would otherwise join the worker, release the run and perhaps open a message box in a window
    // being destroyed.
    FDestroying = true;
    // The plug-in's worker may be waiting for this thread (its busy cursor): it is served until
    // the worker has ended.
    while (!FWorkerDone)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // FWorkerDone turns true before the worker posts its last call, so the join is still needed to
    // wait for that post to return.
    FWorker.join();
}

void TWriteDevicesDialog::CreateControls() {
    auto* devicesLabel = new QLabel("&Устройства:");
    DeviceListBox = new QListWidget;
    DeviceListBox->setObjectName("DeviceListBox");
    DeviceListBox->setAccessibleName("Устройства:");
    devicesLabel->setBuddy(DeviceListBox);
    // The results get the room: the list shows a handful of devices and scrolls.
    DeviceListBox->setMaximumHeight(120);
    // List rows are added in the order of FTargets; Start relies on row i being FTargets[i].
    for (const TWriteTarget& target : FTargets) {
        auto* item = new QListWidgetItem(Q(target.Caption), DeviceListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // Connected after the list is filled: setting a check state emits itemChanged, and
    // UpdateActions uses controls that are created further down.
    connect(DeviceListBox, &QListWidget::itemChanged, this, [this] { UpdateActions(); });

    QString file = Q(FDocument.ParamFile);
    if (FDocument.Modified)
        file += " (изменён)";
    FileLabel = new QLabel("Файл параметров: " + file);
    FileLabel->setObjectName("FileLabel");
    FileLabel->setAccessibleName(FileLabel->text());

    // The field that gets each device's own address, chosen once for the scheme.
    AddressFieldComboBox = new QComboBox;
    AddressFieldComboBox->setObjectName("AddressFieldComboBox");
    AddressFieldComboBox->setAccessibleName("Поле адреса устройства:");
    AddressFieldComboBox->setPlaceholderText("Выберите поле");
    // The empty string is a real choice: it reaches TWriteDevicesRun as an empty address field,
    // and no address is set in the blocks. It differs from index -1, where nothing is chosen yet
    // and Start refuses.
    AddressFieldComboBox->addItem("Не менять (адрес из файла)", QString());
    if (FDocument.DataRoot)
        for (const std::string& path : AddressFieldPaths(*FDocument.DataRoot))
            AddressFieldComboBox->addItem(Q(path), Q(path));
    AddressFieldComboBox->setCurrentIndex(-1);
    // A kept path that the present tree no longer offers is not found, findData returns -1, and
    // the operator has to choose again.
    if (const std::optional<std::string> kept = FMemory.Load ? FMemory.Load() : std::nullopt)
        AddressFieldComboBox->setCurrentIndex(AddressFieldComboBox->findData(Q(*kept)));
    // The activated signal comes from the operator's choice only, so restoring the kept field
    // above does not save it again.
    connect(AddressFieldComboBox, &QComboBox::activated, this, [this] {
        if (FMemory.Save && AddressFieldComboBox->currentIndex() >= 0)
            FMemory.Save(AddressFieldComboBox->currentData().toString().toStdString());
        UpdateActions();
    });
    auto* form = new QFormLayout;
    form->addRow("&Поле адреса устройства:", AddressFieldComboBox);

    StartButton = new QPushButton("&Записать");
    StartButton->setObjectName("StartButton");
    StartButton->setAccessibleName("Записать");
    StopButton = new QPushButton("С&топ");
    StopButton->setObjectName("StopButton");
    StopButton->setAccessibleName("Стоп");
    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setAccessibleName("Ход записи");
    ProgressBar->setFormat("%v из %m");
    // A range of 0 to 0 would show Qt's moving busy bar, so an idle bar gets 0 to 1.
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { Stop(); });
    auto* run = new QHBoxLayout;
    run->addWidget(StartButton);
    run->addWidget(StopButton);
    run->addWidget(ProgressBar, 1);

    StatusLabel = new QLabel;
    StatusLabel->setObjectName("StatusLabel");

    auto* resultsLabel = new QLabel("&Результаты:");
    ResultsGrid = new QTableWidget(0, static_cast<int>(ProvisionReportColumns.size()));
    ResultsGrid->setObjectName("ResultsGrid");
    ResultsGrid->setAccessibleName("Результаты:");
    resultsLabel->setBuddy(ResultsGrid);
    QStringList headers;
    for (const std::string& column : ProvisionReportColumns)
        headers << Q(column);
    ResultsGrid->setHorizontalHeaderLabels(headers);
    ResultsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultsGrid->verticalHeader()->hide();
    ResultsGrid->verticalHeader()->setDefaultSectionSize(ResultsGrid->fontMetrics().height() + 8);
    ResultsGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The last column, which holds the details, takes the width the others leave.
    ResultsGrid->horizontalHeader()->setSectionResizeMode(ResultsGrid->columnCount() - 1,
                                                          QHeaderView::Stretch);

    SaveReportButton = new QPushButton("&Сохранить отчёт...");
    SaveReportButton->setObjectName("SaveReportButton");
    SaveReportButton->setAccessibleName("Сохранить отчёт...");
    CloseButton = new QPushButton("За&крыть");
    CloseButton->setObjectName("CloseButton");
    CloseButton->setAccessibleName("Закрыть");
    connect(SaveReportButton, &QPushButton::clicked, this, [this] { AskAndSaveReport(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SaveReportButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(devicesLabel);
    layout->addWidget(DeviceListBox);
    layout->addWidget(FileLabel);
    layout->addLayout(form);
    layout->addLayout(run);
    layout->addWidget(StatusLabel);
    layout->addWidget(resultsLabel);
    layout->addWidget(ResultsGrid, 1);
    layout->addLayout(buttons);
    resize(1000, 560);
}

bool TWriteDevicesDialog::Start() {
    // Checked here as well as in UpdateActions, since Start is public and can be called without
    // the button.
    if (Running() || AddressFieldComboBox->currentIndex() < 0)
        return false;
    std::vector<TWriteTarget> ticked;
    for (int i = 0; i < DeviceListBox->count() && i < static_cast<int>(FTargets.size()); ++i)
        if (DeviceListBox->item(i)->checkState() == Qt::Checked)
            ticked.push_back(FTargets[i]);
    if (ticked.empty())
        return false;
    QMessageBox question(
        QMessageBox::Warning, "Подтверждение",
        QString("Записать текущие параметры в отмеченные устройства (%1)?").arg(ticked.size()),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    if (question.exec() != QMessageBox::Ok)
        return false;
    try {
        // Built before the thread starts, so the data tree is read for the blocks on this thread.
        // One device's bad address does not throw here; it becomes a refused row. What does throw
        // concerns the whole run, and nothing has been started then.
        FRun = std::make_unique<TWriteDevicesRun>(
            FDocument, ticked, AddressFieldComboBox->currentData().toString().toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(e.what()));
        return false;
    }
    FRows.clear();
    // Must come before the thread is created: set afterwards, it could overwrite the true of a
    // worker that ended quickly, and the destructor would wait forever.
    FWorkerDone = false;
    ResultsGrid->setRowCount(0);
    FPlanned = FRun->Count();
    ProgressBar->setRange(0, FPlanned);
    ProgressBar->setValue(0);
    ShowStatus("Запись...");
    // The worker hands each row and status text to this window's thread; it never touches a
    // widget itself.
    FWorker = std::thread([this, run = FRun.get()] {
        // An exception leaving a thread function would end the program, so its text is carried to
        // Finished instead; an empty text means no error.
        std::string error;
        try {
            run->Run(
                [this](const TProvisionRow& row) { FCalls->Post([this, row] { AddRow(row); }); },
                [this](const std::string& text) {
                    // The text is captured by value, because the call runs later, when the
                    // worker's string may be gone.
                    FCalls->Post([this, text] { ShowStatus(Q(text)); });
                });
        } catch (const std::exception& e) {
            error = e.what();
        }
        FWorkerDone = true;
        FCalls->Post([this, error] { Finished(error); });
    });
    // The worker is joinable by now, so this call locks the choices and enables the stop button.
    UpdateActions();
    return true;
}

void TWriteDevicesDialog::Stop() {
    if (!Running())
        return;
    FRun->Stop();
    ShowStatus("Остановка после текущего устройства...");
    // The run's stop flag is set now, which disables the stop button while the current device is
    // finished.
    UpdateActions();
}

void TWriteDevicesDialog::AddRow(const TProvisionRow& row) {
    FRows.push_back(row);
    const int r = ResultsGrid->rowCount();
    ResultsGrid->insertRow(r);
    // The cells must follow the order of ProvisionReportColumns, which sets the headers and the
    // column count; a column added there needs a cell here.
    const QString cells[] = {Q(row.Time),
                             Q(row.Device),
                             QString::number(row.Address),
                             Q(row.UserDataBefore),
                             Q(row.UserDataAfter),
                             row.Succeeded ? ProvisionSucceededText : ProvisionFailedText,
                             Q(row.Details)};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        ResultsGrid->setItem(r, c, item);
    }
    ResultsGrid->scrollToItem(ResultsGrid->item(r, 0));
    // Refused devices count as progress too, as FPlanned includes them.
    ProgressBar->setValue(static_cast<int>(FRows.size()));
}

void TWriteDevicesDialog::ShowStatus(const QString& text) {
    StatusLabel->setText(text);
    StatusLabel->setAccessibleName(text);
}

void TWriteDevicesDialog::Finished(const std::string& error) {
    if (FDestroying)
        return; // the destructor joins the worker
    // The join comes before FRun is released, because the worker holds a plain pointer to the run.
    if (FWorker.joinable())
        FWorker.join();
    // Read before the reset below, as the flag lives in the run.
    const bool stopped = FRun && FRun->Stopped();
    FRun.reset();
    int succeeded = 0;
    for (const TProvisionRow& row : FRows)
        succeeded += row.Succeeded ? 1 : 0;
    QString status = QString("Записано устройств: %1 из %2").arg(succeeded).arg(FPlanned);
    // With 5 planned, a stop after 3 rows of which 2 succeeded gives "Остановлено. Записано
    // устройств: 2 из 5". A stop during the last device leaves all 5 rows present, and the prefix
    // is dropped.
    if (stopped && static_cast<int>(FRows.size()) < FPlanned)
        status = "Остановлено. " + status;
    ShowStatus(status);
    UpdateActions();
    if (!error.empty())
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(error));
    // Calls the base class directly, after the error has been shown; the wish to close was noted
    // in reject.
    if (FCloseWhenDone)
        QDialog::reject();
}

void TWriteDevicesDialog::UpdateActions() {
    const bool running = Running();
    bool ticked = false;
    for (int i = 0; i < DeviceListBox->count(); ++i)
        ticked = ticked || DeviceListBox->item(i)->checkState() == Qt::Checked;
    DeviceListBox->setEnabled(!running);
    AddressFieldComboBox->setEnabled(!running);
    StartButton->setEnabled(!running && ticked && AddressFieldComboBox->currentIndex() >= 0);
    // FRun may be used whenever running is true: Start sets it before the thread, and Finished
    // joins the thread before releasing it.
    StopButton->setEnabled(running && !FRun->Stopped());
    SaveReportButton->setEnabled(!running && !FRows.empty());
    CloseButton->setEnabled(!running);
}

void TWriteDevicesDialog::SaveReport(const QString& path) const {
    SaveProvisionReport(path.toStdString(), FRows);
}

void TWriteDevicesDialog::AskAndSaveReport() {
    const QString path = QFileDialog::getSaveFileName(this, "Сохранить отчёт", "отчёт.csv",
                                                      "Отчёт (*.csv);;Все файлы (*)");
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        SaveReport(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(e.what()));
    }
}

void TWriteDevicesDialog::reject() {
    // The device being written is finished first; the window closes when the run has ended.
    if (Running()) {
        // The close button is disabled during a run, but Esc and the window frame's close button
        // still lead here. Finished reads this flag once the worker has ended.
        FCloseWhenDone = true;
        Stop();
        return;
    }
    QDialog::reject();
}
