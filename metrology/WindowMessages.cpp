/*
 * Carries messages from worker threads to the window's thread through one locked queue, with an
 * eventfd to wake the window. Each Send draws a rising ticket and sleeps until Serve records that
 * ticket as handled; Post queues ticket 0, which nobody waits for. Serve runs the handler with the
 * mutex released, so other threads can queue meanwhile.
 */
#include "metrology/WindowMessages.h"

#include "Shared/Units/SysUtils.h"

#include <sys/eventfd.h>
#include <unistd.h>

TWindowMessages::TWindowMessages(THandler handler) : FHandler(std::move(handler)) {
    FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWake < 0)
        RaiseLastOSError();
}

TWindowMessages::~TWindowMessages() {
    ::close(FWake);
}

void TWindowMessages::Enqueue(const TMessage& message) {
    FQueue.push_back(message);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
}

void TWindowMessages::Send(int Message, intptr_t Param) {
    std::unique_lock<std::mutex> lock(FLock);
    uint64_t ticket = FNextTicket++;
    Enqueue({Message, Param, ticket});
    FHandled.wait(lock, [&] { return FDoneTicket >= ticket; });
}

void TWindowMessages::Post(int Message, intptr_t Param) {
    std::lock_guard<std::mutex> lock(FLock);
    Enqueue({Message, Param, 0});
}

void TWindowMessages::Serve() {
    uint64_t count;
    // The wake count is cleared before the queue is drained: a message queued later makes the
    // descriptor readable again, whereas clearing it last could swallow that wake.
    [[maybe_unused]] ssize_t n = ::read(FWake, &count, sizeof count);
    for (;;) {
        TMessage message;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FQueue.empty())
                return;
            message = FQueue.front();
            FQueue.pop_front();
        }
        try {
            FHandler(message.Message, message.Param);
        } catch (...) {
        }
        if (message.Ticket) {
            std::lock_guard<std::mutex> lock(FLock);
            FDoneTicket = message.Ticket;
            FHandled.notify_all();
        }
    }
}
