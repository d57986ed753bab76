#include "plugin/DialogSupport.h"

#include "io/IODevice.h"
#include "plugin/TAVRDispatch.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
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

int TRadioGroup::ItemIndex() const {
    return FButtons->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = FButtons->button(index))
        button->setChecked(true);
}

bool NumberKeyPasses(const QKeyEvent& event) {
    QString text = event.text();
    if (text.isEmpty())
        return true;
    QChar c = text[0];
    if (c == '\b' || c.category() == QChar::Other_Control)
        return true;
    return text.size() == 1 && (c.isDigit() || c == ',' || c == '.' || c == '-') &&
           c.unicode() < 128;
}

namespace {

class TKeyPressFilter : public QObject {
public:
    TKeyPressFilter(QObject* parent, std::function<bool(const QKeyEvent&)> passes)
        : QObject(parent), FPasses(std::move(passes)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && !FPasses(*static_cast<QKeyEvent*>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(const QKeyEvent&)> FPasses;
};

} // namespace

void SetKeyPress(QLineEdit* edit, std::function<bool(const QKeyEvent&)> passes) {
    edit->installEventFilter(new TKeyPressFilter(edit, std::move(passes)));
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

void RunExchange(const std::function<void()>& exchange) {
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            exchange();
        } catch (...) {
            failure = std::current_exception();
        }
        // Delivered by the loop below, also when the exchange ends before the loop runs.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

TRegisterTarget ConnectedTarget() {
    if (!ActiveDevice || !ActiveDevice->Connected())
        throw Exception("Соединение не установлено");
    return {*ActiveDevice, DeviceAddress, UseASCII};
}
