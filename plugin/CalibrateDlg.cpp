/*
 * Builds a small dialog that sends a typed reference value for the chosen channel to the connected
 * device. A click runs through RunGuarded into CalibrateButtonClick, which fetches the target,
 * parses the text and only then starts the exchange; the success box comes up only when nothing
 * raised on the way.
 */
#include "plugin/CalibrateDlg.h"

#include "Shared/Units/SysUtils.h"
#include "plugin/DeviceRegisters.h"
#include "plugin/DialogSupport.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

TCalibrateDialog::TCalibrateDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("CalibrateDialog");
    setWindowTitle("Калибровка");
    CalibrateRadioGroup = new TRadioGroup("Канал измерения", CalibrationChannelNames);
    CalibrateRadioGroup->setObjectName("CalibrateRadioGroup");
    ReferenceLabel = new QLabel("Эталон:");
    CalibrateEdit = new QLineEdit("0");
    CalibrateEdit->setObjectName("CalibrateEdit");
    CalibrateEdit->setAccessibleName("Эталон");
    ReferenceLabel->setBuddy(CalibrateEdit);
    SetKeyPress(CalibrateEdit, [this](const QKeyEvent& key) { return CalibrateEditKeyPress(key); });
    CalibrateButton = new QPushButton("Калибровать");
    CalibrateButton->setObjectName("CalibrateButton");
    CalibrateButton->setAccessibleName(CalibrateButton->text());
    connect(CalibrateButton, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { CalibrateButtonClick(); }); });

    auto* layout = new QGridLayout(this);
    layout->addWidget(CalibrateRadioGroup, 0, 0, 1, 2);
    layout->addWidget(ReferenceLabel, 1, 0);
    layout->addWidget(CalibrateEdit, 1, 1);
    layout->addWidget(CalibrateButton, 2, 0, 1, 2, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    NoDefaultButtons(this);
}

void TCalibrateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events come at each showing; only the first centres the dialog, so one that is reopened
    // is not moved back to the middle.
    if (!Shown) {
        Shown = true;
        CentreOnDesktop(this);
    }
}

bool TCalibrateDialog::CalibrateEditKeyPress(const QKeyEvent& key) {
    return NumberKeyPasses(key);
}

void TCalibrateDialog::CalibrateButtonClick() {
    TRegisterTarget target = ConnectedTarget();
    float reference =
        TypedSingle(CalibrateEdit->text().toStdString(), "Ошибочный формат значения калибровки");
    // The parsed number is written back before the exchange, so the operator sees the
    // single-precision value being sent even if the exchange fails.
    CalibrateEdit->setText(QString::fromStdString(SingleToText(reference)));
    // Read from the control before the exchange, which runs beside the window's thread: widgets
    // may be touched only on that thread.
    int channel = CalibrateRadioGroup->ItemIndex();
    RunDeviceExchange(this, CalibrateButton, "Калибровка...",
                      [&] { WriteCalibration(target, channel, reference); });
    QMessageBox::information(this, QApplication::applicationDisplayName(),
                             "Калибровка успешно завершена.");
}
