/*
 * Widget helpers and error handling that dialogs share, together with the wrapper that keeps a
 * dialog responsive during a device exchange. RunDeviceExchange prepares the buttons and hands the
 * work to RunExchange, which returns once the exchange has ended; ConnectedTarget supplies what
 * such an exchange talks to. Both rely on the shared ActiveDevice. Errors travel as exceptions up
 * to RunGuarded, which decides whether a message box appears.
 */
#include "plugin/DialogSupport.h"

#include "io/IODevice.h"
#include "plugin/TAVRDispatch.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <thread>

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), FButtons(new QButtonGroup(this)) {
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    // The button's id in the group is its position in items, which is what ItemIndex and
    // SetItemIndex work with.
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i]);
        button->setAccessibleName(items[i]);
        FButtons->addButton(button, i);
        layout->addWidget(button);
    }
    SetItemIndex(0);
}

TRadioGroup::TRadioGroup(const QString& title, std::span<const char* const> items, QWidget* parent)
    : TRadioGroup(title, QStringList(items.begin(), items.end()), parent) {}

int TRadioGroup::ItemIndex() const {
    // Gives -1 when no button is checked, as in a group built from an empty list.
    return FButtons->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    // An index without a button yields null here, so the current selection stays as it was.
    if (QAbstractButton* button = FButtons->button(index))
        button->setChecked(true);
}

QStatusBar* CreateStatusBar(QLabel*& statusPanel) {
    auto* bar = new QStatusBar;
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    statusPanel = new QLabel;
    statusPanel->setObjectName("StatusPanel");
    // Named by the text it shows, so that a screen reader reads each state as it comes.
    statusPanel->setAccessibleDescription("Состояние");
    statusPanel->setFixedWidth(390);
    // The label gets its parent only here; the bar itself is returned without one, so the caller
    // has to place it.
    bar->addWidget(statusPanel);
    return bar;
}

void CentreOnDesktop(QWidget* window) {
    // For a 400x300 window on a 1920x1080 area at the origin: (959,539) minus (199,149) moves it
    // to (760,390).
    if (!window->parentWidget() && window->screen())
        window->move(window->screen()->availableGeometry().center() - window->rect().center());
}

TBusyCursor::TBusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    QApplication::restoreOverrideCursor();
}

void ShowStandardError(QWidget* parent, const std::exception& error) {
    QMessageBox::critical(parent, QApplication::applicationDisplayName(),
                          QString::fromUtf8(error.what()));
}

void RunGuarded(QWidget* parent, const std::function<void()>& handler) {
    // EAbort has its own empty handler, so a cancelled command ends without a message. Anything
    // that is not a std::exception passes on to the caller.
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowStandardError(parent, e);
    }
}

void RunDeviceExchange(QWidget* dialog, QPushButton* button, const QString& doing,
                       const std::function<void()>& exchange) {
    // Only buttons enabled at this moment are remembered, so one that was already disabled stays
    // disabled afterwards.
    QList<QPushButton*> enabled;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isEnabled())
            enabled << b;
    QString text;
    if (button) {
        text = button->text();
        button->setText(doing);
    }
    for (QPushButton* b : enabled)
        b->setEnabled(false);
    // Restoring in a destructor covers the exceptional exits too, including the EAbort of an
    // exchange broken off.
    struct TRestore {
        QList<QPushButton*>& Enabled;
        QPushButton* Button;
        QString Text;
        ~TRestore() {
            for (QPushButton* b : Enabled)
                b->setEnabled(true);
            if (Button)
                Button->setText(Text);
        }
    } restore{enabled, button, text};
    RunExchange(dialog, exchange, [] {
        if (ActiveDevice)
            ActiveDevice->Abort();
    });
}

TRegisterTarget ConnectedTarget() {
    if (!ActiveDevice || !ActiveDevice->Connected())
        throw Exception("Соединение не установлено");
    return {*ActiveDevice, DeviceAddress, LineFraming()};
}
