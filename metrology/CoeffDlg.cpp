/*
 * Builds the dialog that writes either a transformation coefficient or the user data, with one
 * text field for both. The checked item decides how a click reads that field: as free text or as a
 * number. Either way the write goes through RunWrite, and the dialog closes as accepted only if
 * nothing throws.
 */
#include "metrology/CoeffDlg.h"

#include "metrology/MetrologyForms.h"
#include "metrology/MetrologyWrites.h"

#include "Shared/Forms/Mnemonics.h"
#include "plugin/DeviceRegisters.h"
#include "plugin/NumberKeys.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Must match the place of the user data in the radio captions below, counted from 0; items 0 and 1
// are the coefficients.
const int UserDataItem = 2;
}

TCoeffDialog::TCoeffDialog(IMetrologyHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
    setObjectName("CoeffDialog");
    setWindowTitle("Запись");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CreateRadioGroup(this, "CoeffRadioGroup", "&Параметр",
                                       {"Коэфф. трансформации Кн (напряжение)",
                                        "Коэфф. трансформации Кт (ток)", "Пользовательские данные"},
                                       CoeffRadioGroup));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Зн&ачение:", this);
    CoeffEdit = new QLineEdit("0", this); // every key passes: the user data is any text
    CoeffEdit->setObjectName("CoeffEdit");
    CoeffEdit->setAccessibleName("Значение");
    // Qt counts UTF-16 units here, while toStdString gives UTF-8: 32 Cyrillic letters become 64
    // bytes.
    CoeffEdit->setMaxLength(32);
    label->setBuddy(CoeffEdit);
    row->addWidget(label);
    row->addWidget(CoeffEdit);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    WriteButton = new QPushButton("&Записать", this);
    WriteButton->setObjectName("WriteButton");
    WriteButton->setAccessibleName(ShownText(WriteButton->text()));
    CancelButton = new QPushButton("От&мена", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAccessibleName(ShownText(CancelButton->text()));
    buttons->addStretch();
    buttons->addWidget(WriteButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(WriteButton, &QPushButton::clicked, this, [this] {
        // Keeps exceptions inside the slot; after an error the dialog stays open for another try.
        try {
            CoeffButtonClick();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            ShowErrorBox(this, e);
        }
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    NoDefaultButtons(this);
}

void TCoeffDialog::CoeffButtonClick() {
    int item = CoeffRadioGroup->checkedId();
    std::string text = CoeffEdit->text().toStdString();
    const char* status = "Запись параметра...";
    if (item == UserDataItem) {
        // Checked before RunWrite, so text refused with an exception never starts a write.
        CheckUserData(text);
        RunWrite(this, FHost, status, [&](const std::function<void()>& started) {
            WriteUserData(FHost.Device(), text, started);
        });
    } else {
        // Typing 12 is a float here, but the two characters "12" as user data.
        float value = TypedSingle(text, "Ошибочный формат значения коэффициента");
        RunWrite(this, FHost, status, [&](const std::function<void()>& started) {
            WriteCoefficient(FHost.Device(), item, value, started);
        });
    }
    accept();
}
