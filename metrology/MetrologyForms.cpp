/*
 * Supplies the metrology dialogs with an error box, a wait cursor tied to a scope, radio groups
 * and a way to run a device write while the window stays alive. RunWrite joins the parts of such a
 * write: the write itself, the status text posted to the window, and the abort that breaks it off.
 */
#include "metrology/MetrologyForms.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Forms/WindowCalls.h"
#include "metrology/MetrologyHost.h"
#include "plugin/ExchangeRun.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

const char* const ApplicationTitle = "Метрология 8613";

void ShowErrorBox(QWidget* parent, const std::exception& e) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle, Qt8(e.what()), QMessageBox::Ok,
                    parent);
    box.setObjectName("ErrorBox");
    box.exec();
}

TBusyCursor::TBusyCursor() {
    // Qt stacks override cursors, so nested objects are fine as long as each one restores exactly
    // once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    QApplication::restoreOverrideCursor();
}

QGroupBox* CreateRadioGroup(QWidget* parent, const char* name, const char* title,
                            std::span<const char* const> items, QButtonGroup*& buttons) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    group->setAccessibleName(ShownText(title));
    auto* layout = new QVBoxLayout(group);
    buttons = new QButtonGroup(group);
    int index = 0;
    for (const char* item : items) {
        auto* button = new QRadioButton(item, group);
        button->setAccessibleName(item);
        // Ids follow the item order from 0, so checkedId() can be used directly as the item's
        // index.
        buttons->addButton(button, index++);
        layout->addWidget(button);
    }
    // The list must hold at least one item: with none, button(0) is null.
    buttons->button(0)->setChecked(true);
    return group;
}

QGroupBox* CreateRadioGroup(QWidget* parent, const char* name, const char* title,
                            std::initializer_list<const char*> items, QButtonGroup*& buttons) {
    return CreateRadioGroup(parent, name, title,
                            std::span<const char* const>(items.begin(), items.size()), buttons);
}

void RunWrite(QDialog* dialog, IMetrologyHost& host, const char* status,
              const std::function<void(const std::function<void()>& started)>& write) {
    TWindowCalls calls(dialog);
    std::string text = status;
    RunExchange(
        // Posted: the write holds the device lock here and must not wait for the window.
        dialog, [&] { write([&] { calls.Post([&] { host.ShowStatus(text); }); }); },
        [&host] {
            // Abort is called without the device lock, because the write holds that lock until its
            // exchange ends and waiting for it here would defeat the abort. There is no device
            // when polling does not run.
            if (host.Device().ActiveDevice)
                host.Device().ActiveDevice->Abort();
        });
}
