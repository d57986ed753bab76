/*
 * Runs an ADC capture from a dialog: starting creates the file and a worker, a timer moves
 * gathered samples into the list, and stopping ends the worker, shows the remaining samples and
 * closes the file. The worker hands its values to a shared store and posts its end, so it does not
 * touch the widgets itself. The stop action, the posted end and the closing of the dialog all meet
 * in StopCapture, which does its work once per capture. Whether a worker exists decides which of
 * the two actions is enabled.
 */
#include "metrology/ReadADCDlg.h"

#include "metrology/MetrologyForms.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Forms/WindowCalls.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"
#include "plugin/ExchangeRun.h"
#include "plugin/NumberKeys.h"

#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char NotConnected[] = "Соединение с устройством не установлено";

QPushButton* ActionButton(QWidget* parent, QAction* action, const char* name) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(name);
    button->setAccessibleName(ShownText(action->text()));
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // The button copies its action's enabled state, so UpdateActions needs to switch only the
    // actions.
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

} // namespace

TReadADCDialog::TReadADCDialog(IMetrologyHost& host, QWidget* parent)
    : QDialog(parent), FHost(host) {
    setObjectName("ReadADCDialog");
    setWindowTitle("Чтение АЦП");
    FCalls = new TWindowCalls(this);
    FShowTimer = new QTimer(this);
    FShowTimer->setInterval(ShowIntervalMs);
    connect(FShowTimer, &QTimer::timeout, this, [this] { ShowSamples(); });

    acStart = new QAction("&Старт", this);
    acStart->setObjectName("acStart");
    acStop = new QAction("С&топ", this);
    acStop->setObjectName("acStop");
    connect(acStart, &QAction::triggered, this, [this] {
        // Qt does not support exceptions that leave a slot, so a failed start has to end in the
        // error box here.
        try {
            acStartExecute();
        } catch (const std::exception& e) {
            ShowErrorBox(this, e);
        }
    });
    connect(acStop, &QAction::triggered, this, [this] { StopCapture(); });

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(CreateRadioGroup(this, "ReadRadioGroup", "&Канал измерения", ADCChannelNames,
                                     ReadRadioGroup));
    auto* inputs = new QGridLayout;
    auto input = [&](int row, const char* caption, const char* name, const char* text) {
        auto* label = new QLabel(caption, this);
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        // The final colon is left out of the accessible name: "Имя файла:" becomes "Имя файла".
        edit->setAccessibleName(ShownText(caption).chopped(1));
        label->setBuddy(edit);
        inputs->addWidget(label, row, 0);
        inputs->addWidget(edit, row, 1);
        return edit;
    };
    ReadCountEdit = input(0, "&Число выборок:", "ReadCountEdit", "10");
    FileNameEdit = input(1, "&Имя файла:", "FileNameEdit", UserFileName("ADC.txt").c_str());
    left->addLayout(inputs);
    auto* buttons = new QHBoxLayout;
    StartButton = ActionButton(this, acStart, "StartButton");
    StopButton = ActionButton(this, acStop, "StopButton");
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);
    left->addLayout(buttons);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setAccessibleName("Ход чтения");
    // Its place is kept while it is hidden, so that nothing moves when a capture shows it.
    QSizePolicy keepRoom = ProgressBar->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    ProgressBar->setSizePolicy(keepRoom);
    ProgressBar->hide();
    left->addWidget(ProgressBar);
    left->addStretch();
    layout->addLayout(left);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setAccessibleName("Выборки");
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFixedWidth(120);
    layout->addWidget(Memo);
    setFixedSize(sizeHint().expandedTo(QSize(380, 300)));
    NoDefaultButtons(this);
    // There is no worker yet, so this disables acStop, and its button follows through the
    // connection made in ActionButton.
    UpdateActions();
}

TReadADCDialog::~TReadADCDialog() {
    // The worker's callbacks use members of this dialog, so it must end before they are destroyed.
    // Its error text is dropped, as no window is left to show it.
    if (FWorker)
        FinishWorker();
}

void TReadADCDialog::UpdateActions() {
    acStart->setEnabled(!FWorker);
    acStop->setEnabled(FWorker != nullptr);
}

void TReadADCDialog::acStartExecute() {
    int32_t count;
    // Checked before the file is created and the old list cleared, so a wrong count changes
    // nothing. Zero and negative numbers are refused like text that is no number.
    if (!TryStrToInt(ReadCountEdit->text().toStdString(), count) || count <= 0)
        throw Exception("Недопустимое значение количества чтений.");
    int channel = ReadRadioGroup->checkedId();
    std::string typed = FileNameEdit->text().toStdString();
    std::string fileName = UserFileName(typed);
    if (fileName != typed)
        FileNameEdit->setText(QString::fromStdString(fileName));
    // The samples go to a new file, which replaces the old one once it holds a sample.
    FFile.Create(fileName);
    ProgressBar->setRange(0, count);
    ProgressBar->setValue(0);
    ProgressBar->show();
    Memo->clear();
    // Empties the store while no worker is running, so the new list and progress start without
    // older samples.
    FSamples.Take();
    TMetrologyDevice& device = FHost.Device();
    // The samples' requests interleave with the polling's, each under the device lock.
    auto exchange = [&device](const std::function<void(const TRegisterTarget&)>& request) {
        device.Exchange(NotConnected, request);
    };
    // The polling thread reopens the port that this leaves closed.
    auto breakOff = [&device] {
        if (device.ActiveDevice)
            device.ActiveDevice->Abort();
    };
    // The end callback keeps this number by value. If the end of capture 1 is handled while
    // capture 2 runs, the numbers differ and capture 2 goes on.
    int capture = ++FCapture;
    FWorker = std::make_unique<TADCCapture>(
        exchange, breakOff, FFile, TADCCaptureRequest{channel, count},
        [this](uint16_t value) { FSamples.Add(value); },
        [this, capture] { FCalls->Post([this, capture] { OnCaptureEnd(capture); }); });
    FShowTimer->start();
    UpdateActions();
}

void TReadADCDialog::ShowSamples() {
    // Take hands over what has gathered since the last call, so each sample is listed and counted
    // once. With the bar at 30, a batch of 12 moves it to 42.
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
    if (capture == FCapture)
        StopCapture();
}

std::string TReadADCDialog::FinishWorker() {
    // The order matters: ask the worker to end, give the current sample StopGraceMs, abort if it
    // still hangs, then wait for the real end. The error text is read after that and before the
    // worker is freed.
    FWorker->Terminate();
    WaitForWorker([this] { return FWorker->Finished(); }, StopGraceMs,
                  [this] { FWorker->Abort(); });
    FWorker->WaitFor();
    std::string error = FWorker->ErrorText();
    FWorker.reset();
    return error;
}

void TReadADCDialog::StopCapture() {
    // FWorker stays set while the first call is still waiting for it, so FStopping is what turns
    // away a second call in that time.
    if (!FWorker || FStopping)
        return;
    FStopping = true;
    std::string error;
    {
        TBusyCursor busy;
        error = FinishWorker();
        // With the worker gone no more samples can come, so this last ShowSamples fetches those
        // gathered since the last tick. The file is closed only now because the worker was writing
        // to it.
        FShowTimer->stop();
        ShowSamples();
        CloseFile(FFile, error);
        ProgressBar->hide();
    }
    FStopping = false;
    UpdateActions();
    // The box comes last, with the wait cursor gone and the actions up to date, because exec runs
    // an event loop in which other handlers see the dialog's state.
    if (!error.empty()) {
        QMessageBox box(QMessageBox::Critical, "Ошибка", Qt8(error), QMessageBox::Ok, this);
        box.setObjectName("ErrorBox");
        box.exec();
    }
}

void TReadADCDialog::reject() {
    // Esc and the window's close button both lead here, so a capture does not go on behind a
    // closed dialog.
    StopCapture();
    QDialog::reject();
}
