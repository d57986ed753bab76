/*
 * Builds the calibration dialog and runs the write its button starts. A click parses the reference
 * value, shows it as parsed, and sends it with the chosen channel through RunWrite; only when all
 * of that returns without an exception does the dialog close as accepted.
 */
#include "metrology/CalibrateDlg.h"

#include "metrology/MetrologyForms.h"
#include "metrology/MetrologyWrites.h"

#include "Shared/Forms/Mnemonics.h"

#include "plugin/DeviceRegisters.h"
#include "plugin/NumberKeys.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TCalibrateDialog::TCalibrateDialog(IMetrologyHost& host, QWidget* parent)
    : QDialog(parent), FHost(host) {
    setObjectName("CalibrateDialog");
    setWindowTitle("Калибровка");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CreateRadioGroup(this, "CalibrateRadioGroup", "Канал &измерения",
                                       CalibrationChannelNames, CalibrateRadioGroup));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("&Эталон:", this);
    CalibrateEdit = new QLineEdit("0", this);
    CalibrateEdit->setObjectName("CalibrateEdit");
    CalibrateEdit->setAccessibleName("Эталон");
    SetKeyPress(CalibrateEdit, NumberKeyPasses);
    label->setBuddy(CalibrateEdit);
    row->addWidget(label);
    row->addWidget(CalibrateEdit);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    CalibrateButton = new QPushButton("&Калибровать", this);
    CalibrateButton->setObjectName("CalibrateButton");
    CalibrateButton->setAccessibleName(ShownText(CalibrateButton->text()));
    CancelButton = new QPushButton("От&мена", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAccessibleName(ShownText(CancelButton->text()));
    buttons->addStretch();
    buttons->addWidget(CalibrateButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(CalibrateButton, &QPushButton::clicked, this, [this] {
        // Exceptions must not leave a slot, as Qt does not carry them through its event loop.
        // EAbort ends the click without a message, other errors are shown, and in both cases the
        // dialog stays open with its input.
        try {
            CalibrateButtonClick();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            ShowErrorBox(this, e);
        }
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    NoDefaultButtons(this);
}

void TCalibrateDialog::CalibrateButtonClick() {
    float value =
        TypedSingle(CalibrateEdit->text().toStdString(), "Ошибочный формат значения калибровки");
    // Puts the parsed float back in the field before the write, so the user sees the value being
    // sent.
    CalibrateEdit->setText(Qt8(SingleToText(value)));
    int channel = CalibrateRadioGroup->checkedId();
    // The lambda holds channel and value by reference, so it must have run before this method
    // returns.
    RunWrite(this, FHost, "Калибровка...", [&](const std::function<void()>& started) {
        CalibrateChannel(FHost.Device(), channel, value, started);
    });
    accept();
}
