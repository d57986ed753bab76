/*
 * Runs a capture of ADC samples and shows it as it goes. Start checks the entries, creates the
 * file and gives the device to a worker; the samples collect in FSamples, from which a timer moves
 * them to the memo and the progress bar. The worker's end, the stop button and the closing of the
 * dialog all lead to acStopExecute, which waits for the worker before it closes the file. FCapture
 * and FStopping keep a late or nested call from ending the wrong capture or the same one twice.
 */
#include "plugin/ReadADCDlg.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"
#include "plugin/DialogSupport.h"
#include "plugin/TAVRDispatch.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

TReadADCDialog::TReadADCDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ReadADCDialog");
    setWindowTitle("Чтение АЦП");
    FCalls = new TWindowCalls(this);
    FShowTimer = new QTimer(this);
    FShowTimer->setInterval(ShowIntervalMs);
    connect(FShowTimer, &QTimer::timeout, this, [this] { ShowSamples(); });
    CreateControls();
    UpdateActions();
}

// The worker's callbacks use FSamples and FCalls, so it must have ended before the members are
// destroyed. After done there is normally no worker left and this does nothing.
TReadADCDialog::~TReadADCDialog() {
    FinishWorker();
}

void TReadADCDialog::CreateControls() {
    ReadRadioGroup = new TRadioGroup("&Канал измерения", ADCChannelNames);
    ReadRadioGroup->setObjectName("ReadRadioGroup");
    ReadCountEdit = new QLineEdit("10");
    ReadCountEdit->setObjectName("ReadCountEdit");
    ReadCountEdit->setAccessibleName("Число выборок");
    FileNameEdit = new QLineEdit(QString::fromStdString(UserFileName("adc.txt")));
    FileNameEdit->setObjectName("FileNameEdit");
    FileNameEdit->setAccessibleName("Имя файла");
    CountLabel = new QLabel("&Число выборок:");
    CountLabel->setBuddy(ReadCountEdit);
    FileNameLabel = new QLabel("&Имя файла:");
    FileNameLabel->setBuddy(FileNameEdit);
    auto* fields = new QFormLayout;
    fields->addRow(CountLabel, ReadCountEdit);
    fields->addRow(FileNameLabel, FileNameEdit);

    // The action carries the command and the button only triggers it. The command may have started
    // or ended a worker, so the enabled states are worked out again after it.
    auto bind = [this](QAction*& action, QPushButton*& button, const char* text, const char* name,
                       void (TReadADCDialog::*execute)()) {
        action = new QAction(text, this);
        button = new QPushButton(text);
        button->setObjectName(name);
        button->setAccessibleName(ShownText(text));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::triggered, this, [this, execute] {
            RunGuarded(this, [&] { (this->*execute)(); });
            UpdateActions();
        });
    };
    bind(acStart, StartButton, "&Старт", "StartButton", &TReadADCDialog::acStartExecute);
    bind(acStop, StopButton, "С&топ", "StopButton", &TReadADCDialog::acStopExecute);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);

    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setAccessibleName("Выборки прочитаны");
    ProgressBar->setTextVisible(false);
    // The hidden bar keeps its place in the layout; otherwise the fixed-size window would change
    // its height at each start and stop.
    QSizePolicy keepRoom = ProgressBar->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    ProgressBar->setSizePolicy(keepRoom);
    ProgressBar->hide();

    Memo = new QPlainTextEdit;
    Memo->setObjectName("Memo");
    Memo->setAccessibleName("Выборки");
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for seven digits and the scroll bar; a 16-bit sample needs five at most (65535).
    Memo->setFixedWidth(Memo->fontMetrics().horizontalAdvance("0000000") +
                        Memo->verticalScrollBar()->sizeHint().width() + 16);

    auto* left = new QVBoxLayout;
    left->addWidget(ReadRadioGroup);
    left->addLayout(fields);
    left->addLayout(buttons);
    left->addWidget(ProgressBar);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(Memo);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    NoDefaultButtons(this);
}

void TReadADCDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred at the first show only, so that a later one leaves the window where the user has
    // moved it.
    if (!Shown) {
        Shown = true;
        CentreOnDesktop(this);
    }
}

// FWorker alone decides, so exactly one of the two commands is enabled. The buttons are not tied
// to their actions by Qt and have to follow here.
void TReadADCDialog::UpdateActions() {
    acStart->setEnabled(!FWorker);
    acStop->setEnabled(FWorker != nullptr);
    StartButton->setEnabled(acStart->isEnabled());
    StopButton->setEnabled(acStop->isEnabled());
}

// The count is checked and the file created before the worker is made, so a wrong entry leaves no
// capture running.
void TReadADCDialog::acStartExecute() {
    int32_t count = 0;
    if (!TryStrToInt(ReadCountEdit->text().toStdString(), count) || count <= 0)
        throw Exception("Недопустимое значение количества чтений.");
    TADCCaptureRequest request{ReadRadioGroup->ItemIndex(), count};
    SUITE_ASSERT(ActiveDevice != nullptr);
    // The edit then shows the name that is really used when UserFileName has changed the one
    // typed.
    std::string fileName = UserFileName(FileNameEdit->text().toStdString());
    if (fileName != FileNameEdit->text().toStdString())
        FileNameEdit->setText(QString::fromStdString(fileName));
    FFile.Create(fileName);
    ProgressBar->setRange(0, count);
    ProgressBar->setValue(0);
    ProgressBar->show();
    FErrorText.clear();
    Memo->clear();
    // Drops what an earlier capture may have left, which would otherwise be counted in this one's
    // progress.
    FSamples.Take();
    // The end callback carries its capture's number by value: an end posted by capture 1 that
    // arrives when capture 2 runs finds 1 != 2 and is ignored.
    int capture = ++FCapture;
    // The end is posted rather than handled in place, because handling it waits for the worker and
    // frees it, which the worker's own thread cannot do.
    FWorker = std::make_unique<TADCCapture>(
        TRegisterTarget{*ActiveDevice, DeviceAddress, LineFraming()}, FFile, request,
        [this](uint16_t sample) { FSamples.Add(sample); },
        [this, capture] { FCalls->Post([this, capture] { OnCaptureEnd(capture); }); });
    FShowTimer->start();
}

// Take empties the store, so a sample is shown once. The bar advances by the size of the batch: at
// 4, a batch of 3 moves it to 7.
void TReadADCDialog::ShowSamples() {
    std::vector<uint16_t> samples = FSamples.Take();
    if (samples.empty())
        return;
    QStringList lines;
    for (uint16_t sample : samples)
        lines << QString::number(sample);
    Memo->appendPlainText(lines.join('\n'));
    ProgressBar->setValue(ProgressBar->value() + static_cast<int>(samples.size()));
}

// The end of a capture that a stop has already finished, or of an earlier one, finds nothing
// to do.
void TReadADCDialog::OnCaptureEnd(int capture) {
    if (capture != FCapture || !FWorker || FStopping)
        return;
    acStopExecute();
}

// The worker normally ends within a sample: it finishes the exchange in progress and switches
// the capture mode off. An exchange that hangs past the grace time (a device gone silent) is
// broken off; the device is then closed here, on the thread that owns it, and the next capture
// opens it again.
bool TReadADCDialog::FinishWorker() {
    if (!FWorker)
        return false;
    // The wait below serves events, so a close or the worker's posted end can arrive inside it.
    // The flag turns those calls away; without it they would free the worker this call still uses.
    FStopping = true;
    FWorker->Terminate();
    WaitForWorker([this] { return FWorker->Finished(); }, StopGraceMs,
                  [this] { FWorker->Abort(); });
    // Only after this may the worker's results be read and the worker be freed; the error text is
    // copied because it goes with the worker.
    FWorker->WaitFor();
    FErrorText = FWorker->ErrorText();
    bool aborted = FWorker->Aborted();
    FWorker.reset();
    if (aborted && ActiveDevice) {
        try {
            ActiveDevice->Close();
        } catch (...) {
        }
    }
    FStopping = false;
    return true;
}

void TReadADCDialog::acStopExecute() {
    // A close that comes while a stop waits for the worker leaves the rest to that stop.
    if (FStopping)
        return;
    // The order matters: once the worker has ended no sample can be added, so the last ShowSamples
    // gets all that came since the timer's last tick, and nothing writes to the file when it is
    // closed.
    FinishWorker();
    FShowTimer->stop();
    ShowSamples();
    ProgressBar->hide();
    CloseFile(FFile, FErrorText);
    UpdateActions();
    if (!FErrorText.empty()) {
        // Cleared before the message box, which runs an event loop of its own: another stop, such
        // as the one at closing, must not show the same error again.
        QString text = QString::fromStdString(FErrorText);
        FErrorText.clear();
        QMessageBox::critical(this, "Ошибка", text);
    }
}

void TReadADCDialog::FormClose() {
    acStopExecute();
}

// Qt brings accept, reject and the window's close button here, so a running capture is stopped
// whichever way the dialog is left.
void TReadADCDialog::done(int result) {
    RunGuarded(this, [this] { FormClose(); });
    QDialog::done(result);
}
