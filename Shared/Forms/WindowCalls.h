#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class QEvent;

// Calls from a worker thread into the thread of a window: a sent call waits until the window has
// run it (a window message sent synchronously), a posted one does not. What a call carries is
// handed over under a standard mutex, so that the handover is plain to the thread checkers too;
// the window's thread runs the calls in the order they came, whenever it serves its events. A
// sent call's sender is released however the call ends.
class TWindowCalls : public QObject {
public:
    explicit TWindowCalls(QObject* window);
    void Send(std::function<void()> call);
    void Post(std::function<void()> call);

protected:
    bool event(QEvent* event) override;

private:
    uint64_t Queue(std::function<void()> call);

    std::mutex FLock;
    std::condition_variable FRan;
    std::deque<std::function<void()>> FCalls;
    uint64_t FQueued = 0;
    uint64_t FDone = 0;
};
