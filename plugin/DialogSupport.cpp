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
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <thread>

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), FButtons(new QButtonGroup(this)) {
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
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
    return FButtons->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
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
    bar->addWidget(statusPanel);
    return bar;
}

void CentreOnDesktop(QWidget* window) {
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
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowStandardError(parent, e);
    }
}

TRegisterTarget ConnectedTarget() {
    if (!ActiveDevice || !ActiveDevice->Connected())
        throw Exception("Соединение не установлено");
    return {*ActiveDevice, DeviceAddress, LineFraming()};
}
