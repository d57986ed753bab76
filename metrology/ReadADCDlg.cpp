#include "metrology/ReadADCDlg.h"

#include "metrology/MetrologyForms.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"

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
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

const char NotConnected[] = "Соединение с устройством не установлено";

QPushButton* ActionButton(QWidget* parent, QAction* action, const char* name) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(name);
    button->setAccessibleName(action->text());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

} // namespace

TReadADCDialog::TReadADCDialog(IMetrologyHost& host, QWidget* parent)
    : QDialog(parent), FHost(host),
      FMessages([this](int message, intptr_t param) { OnMessage(message, param); }) {
    setObjectName("ReadADCDialog");
    setWindowTitle("Чтение АЦП");
    auto* notifier = new QSocketNotifier(FMessages.WakeDescriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { FMessages.Serve(); });

    acStart = new QAction("Старт", this);
    acStart->setObjectName("acStart");
    acStop = new QAction("Стоп", this);
    acStop->setObjectName("acStop");
    connect(acStart, &QAction::triggered, this, [this] {
        try {
            acStartExecute();
        } catch (const std::exception& e) {
            ShowErrorBox(this, e);
        }
    });
    connect(acStop, &QAction::triggered, this, [this] { StopCapture(); });

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(CreateRadioGroup(this, "ReadRadioGroup", "Канал измерения", ADCChannelNames,
                                     ReadRadioGroup));
    auto* inputs = new QGridLayout;
    auto input = [&](int row, const char* caption, const char* name, const char* text) {
        auto* label = new QLabel(caption, this);
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        edit->setAccessibleName(QString(caption).chopped(1));
        label->setBuddy(edit);
        inputs->addWidget(label, row, 0);
        inputs->addWidget(edit, row, 1);
        return edit;
    };
    ReadCountEdit = input(0, "Число выборок:", "ReadCountEdit", "10");
    FileNameEdit = input(1, "Имя файла:", "FileNameEdit", UserFileName("ADC.txt").c_str());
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
    UpdateActions();
}

TReadADCDialog::~TReadADCDialog() {
    if (!FWorker)
        return;
    FWorker->Terminate();
    while (!FWorker->Finished()) { // the worker may wait in a send
        pollfd wake{FMessages.WakeDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 10);
        FMessages.Serve();
    }
}

void TReadADCDialog::UpdateActions() {
    acStart->setEnabled(!FWorker);
    acStop->setEnabled(FWorker != nullptr);
}

void TReadADCDialog::acStartExecute() {
    int32_t count;
    if (!TryStrToInt(ReadCountEdit->text().toStdString(), count) || count <= 0)
        throw Exception("Недопустимое значение количества чтений.");
    int channel = ReadRadioGroup->checkedId();
    // Only deleted here: the worker creates the file once it has its first sample.
    std::string fileName = UserFileName(FileNameEdit->text().toStdString());
    if (fileName != FileNameEdit->text().toStdString())
        FileNameEdit->setText(QString::fromStdString(fileName));
    if (::unlink(fileName.c_str()) != 0 && errno != ENOENT)
        throw Exception(
            Format("Не удается удалить файл \"%s\". %s", fileName.c_str(), std::strerror(errno)));
    ProgressBar->setRange(0, count);
    ProgressBar->setValue(0);
    ProgressBar->show();
    Memo->clear();
    TMetrologyDevice& device = FHost.Device();
    // The samples' requests interleave with the polling's, each under the device lock.
    auto exchange = [&device](const std::function<void(const TRegisterTarget&)>& request) {
        device.Exchange(NotConnected, request);
    };
    FWorker = std::make_unique<TADCCapture>(
        exchange, FFile, fileName, TADCCaptureRequest{channel, count},
        [this](uint16_t value) { FMessages.Send(WM_ADC_SAMPLE, value); },
        [this] { FMessages.Post(WM_ADC_END); });
    UpdateActions();
}

void TReadADCDialog::OnMessage(int message, intptr_t param) {
    if (message == WM_ADC_SAMPLE) {
        ProgressBar->setValue(ProgressBar->value() + 1);
        ProgressBar->repaint();
        Memo->appendPlainText(QString::number(param));
    } else if (message == WM_ADC_END) {
        StopCapture();
    }
}

void TReadADCDialog::StopCapture() {
    if (!FWorker || FStopping)
        return;
    FStopping = true;
    std::string error;
    {
        TBusyCursor busy;
        FWorker->Terminate();
        while (!FWorker->Finished()) {
            pollfd wake{FMessages.WakeDescriptor(), POLLIN, 0};
            ::poll(&wake, 1, 10);
            FMessages.Serve();
        }
        FWorker->WaitFor();
        error = FWorker->ErrorText();
        FWorker.reset();
        FFile.Close();
        ProgressBar->hide();
    }
    FStopping = false;
    UpdateActions();
    if (!error.empty()) {
        QMessageBox box(QMessageBox::Critical, "Ошибка", Qt8(error), QMessageBox::Ok, this);
        box.setObjectName("ErrorBox");
        box.exec();
    }
}

void TReadADCDialog::reject() {
    StopCapture();
    QDialog::reject();
}
