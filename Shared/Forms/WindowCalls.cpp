#include "Shared/Forms/WindowCalls.h"

#include <QCoreApplication>
#include <QEvent>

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
