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

QStatusBar* CreateStatusBar(QLabel*& statusPanel) {
    auto* bar = new QStatusBar;
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    statusPanel = new QLabel;
    statusPanel->setObjectName("StatusPanel");
    statusPanel->setAccessibleName("Состояние");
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

namespace {

const QEvent::Type WindowCallEvent = static_cast<QEvent::Type>(QEvent::User + 10);

} // namespace

TWindowCalls::TWindowCalls(QObject* window) : QObject(window) {}

// The event is made under the lock and read under it, so that the thread checkers see it
// handed over as well.
uint64_t TWindowCalls::Queue(std::function<void()> call) {
    uint64_t number;
    QEvent* event;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCalls.push_back(std::move(call));
        number = ++FQueued;
        event = new QEvent(WindowCallEvent);
    }
    QCoreApplication::postEvent(this, event);
    return number;
}

void TWindowCalls::Send(std::function<void()> call) {
    uint64_t number = Queue(std::move(call));
    std::unique_lock<std::mutex> lock(FLock);
    FRan.wait(lock, [&] { return FDone >= number; });
}

void TWindowCalls::Post(std::function<void()> call) {
    Queue(std::move(call));
}

bool TWindowCalls::event(QEvent* event) {
    std::unique_lock<std::mutex> lock(FLock);
    if (event->type() != WindowCallEvent) {
        lock.unlock();
        return QObject::event(event);
    }
    std::function<void()> call = std::move(FCalls.front());
    FCalls.pop_front();
    lock.unlock();
    // However the call ends, its sender must not wait for good.
    struct TDone {
        TWindowCalls& Calls;
        ~TDone() {
            std::lock_guard<std::mutex> lock(Calls.FLock);
            ++Calls.FDone;
            Calls.FRan.notify_all();
        }
    } done{*this};
    call();
    return true;
}

void RunExchange(const std::function<void()>& exchange) {
    std::exception_ptr failure;
    QEventLoop loop;
    TWindowCalls calls(&loop);
    std::thread worker([&] {
        try {
            exchange();
        } catch (...) {
            failure = std::current_exception();
        }
        // Run by the loop below, also when the exchange ends before the loop runs.
        calls.Post([&loop] { loop.quit(); });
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
