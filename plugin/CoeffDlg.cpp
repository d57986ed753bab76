/*
 * Builds a dialog that reads or writes one of two coefficients, with one edit serving both. Both
 * buttons lead through RunGuarded to CoeffButtonClick, which tells them apart by the sender
 * pointer; the value read, or the one written, ends up in the edit.
 */
#include "plugin/CoeffDlg.h"

#include "Shared/Units/SysUtils.h"
#include "plugin/DeviceRegisters.h"
#include "plugin/DialogSupport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TCoeffDialog::TCoeffDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("CoeffDialog");
    setWindowTitle("Коэффициенты");
    CoeffRadioGroup = new TRadioGroup("Коэффициент трансформации", {"Кн (напряжение)", "Кт (ток)"});
    CoeffRadioGroup->setObjectName("CoeffRadioGroup");
    CoeffEdit = new QLineEdit("0");
    CoeffEdit->setObjectName("CoeffEdit");
    // The edit shows the coefficient chosen in the group above it.
    CoeffEdit->setAccessibleName("Коэффициент трансформации");
    SetKeyPress(CoeffEdit, [this](const QKeyEvent& key) { return CoeffEditKeyPress(key); });
    ReadButton = new QPushButton("Считать");
    ReadButton->setObjectName("ReadButton");
    WriteButton = new QPushButton("Записать");
    WriteButton->setObjectName("WriteButton");
    for (QPushButton* button : {ReadButton, WriteButton}) {
        button->setAccessibleName(button->text());
        // The button is captured by value, because the loop variable is gone by the time a click
        // arrives.
        connect(button, &QPushButton::clicked, this,
                [this, button] { RunGuarded(this, [&] { CoeffButtonClick(button); }); });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ReadButton);
    buttons->addWidget(WriteButton);
    // Controls made without a parent become the dialog's children through this layout and are
    // deleted with it.
    auto* layout = new QGridLayout(this);
    layout->addWidget(CoeffRadioGroup, 0, 0);
    layout->addWidget(CoeffEdit, 1, 0);
    layout->addLayout(buttons, 2, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    NoDefaultButtons(this);
}

void TCoeffDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!Shown) {
        Shown = true;
        CentreOnDesktop(this);
    }
}

bool TCoeffDialog::CoeffEditKeyPress(const QKeyEvent& key) {
    return NumberKeyPasses(key);
}

void TCoeffDialog::CoeffButtonClick(QPushButton* sender) {
    TRegisterTarget target = ConnectedTarget();
    int index = CoeffRadioGroup->ItemIndex();
    // The read exchange fills this by reference, so it has to be over before the edit is set
    // below.
    float value = 0;
    if (sender == ReadButton) {
        RunDeviceExchange(this, ReadButton, "Чтение...", [&] { value = ReadRatio(target, index); });
    } else {
        value =
            TypedSingle(CoeffEdit->text().toStdString(), "Ошибочный формат значения коэффициента");
        RunDeviceExchange(this, WriteButton, "Запись...",
                          [&] { WriteRatio(target, index, value); });
    }
    // Not reached when parsing or the exchange raises, so the edit then keeps its text.
    CoeffEdit->setText(QString::fromStdString(SingleToText(value)));
}
