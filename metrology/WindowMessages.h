#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// Messages from worker threads to one window, handled on the window's thread. A sent message
// blocks its sender until the window has handled it, so the window may read the worker's
// buffers meanwhile; a posted one does not wait.
//
// The window watches WakeDescriptor() (readable while messages wait) and calls Serve(). A window
// that waits for a worker to end calls Serve() while it waits, so a worker blocked in Send
// cannot dead-lock it. All hand-over goes through one mutex, which is what makes the worker's
// writes visible to the window.
class TWindowMessages {
public:
    using THandler = std::function<void(int Message, intptr_t Param)>;

    explicit TWindowMessages(THandler handler);
    ~TWindowMessages();
    TWindowMessages(const TWindowMessages&) = delete;
    TWindowMessages& operator=(const TWindowMessages&) = delete;

    void Send(int Message, intptr_t Param = 0);
    void Post(int Message, intptr_t Param = 0);
    // Handles every waiting message, in order; an exception of the handler is dropped so that
    // the sender is released all the same.
    void Serve();

    int WakeDescriptor() const { return FWake; }

private:
    struct TMessage {
        int Message;
        intptr_t Param;
        uint64_t Ticket; // 0 for a posted message
    };
    void Enqueue(const TMessage& message);

    THandler FHandler;
    int FWake = -1; // an eventfd
    std::mutex FLock;
    std::condition_variable FHandled;
    std::deque<TMessage> FQueue;
    uint64_t FNextTicket = 1;
    uint64_t FDoneTicket = 0; // every sent message up to this one has been handled
};
