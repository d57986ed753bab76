/*
 * Runs blocking work on a worker thread while a local event loop keeps the calling window alive,
 * then brings the outcome back to the caller. RunBeside is the core of both RunExchange forms:
 * they differ in whether user input is held back by the loop or filtered out by TBreakOffFilter.
 * WaitForWorker starts no thread and instead polls one that is already running. The callers block
 * in all cases, but their events are still served.
 */
#include "plugin/ExchangeRun.h"

#include "Shared/Forms/WindowCalls.h"
#include "Shared/Units/SysUtils.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <thread>

namespace {

// Runs the exchange on a thread of its own and serves the window's events until it has ended;
// what it raised is raised here.
void RunBeside(const std::function<void()>& exchange, QEventLoop::ProcessEventsFlags flags) {
    // Written by the worker and read only after join, so it needs no lock. An exception leaving
    // the thread function would end the program.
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
    loop.exec(flags);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

// While it is installed, the dialog takes no input: Esc and closing it break the exchange off,
// every other key and click is dropped.
class TBreakOffFilter : public QObject {
public:
    // The callback is kept by reference and must outlive the filter. It is called on the window's
    // thread while the exchange is still running on the worker.
    TBreakOffFilter(QWidget* dialog, const std::function<void()>& breakOff)
        : FDialog(dialog), FBreakOff(breakOff) {}
    bool BrokenOff() const { return FBrokenOff; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sits on the whole application, so events for other windows are let through
        // here.
        if (!widget || widget->window() != FDialog)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            event->accept(); // no shortcut either
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                BreakOff();
            return true;
        case QEvent::Close:
            // Closing a child widget is not a request to leave the dialog.
            if (widget != FDialog)
                return false;
            // A close event counts as accepted unless ignored, so swallowing it alone would still
            // let the window close while the worker is busy.
            event->ignore();
            BreakOff();
            return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }

private:
    void BreakOff() {
        // A held Esc key repeats, yet the callback must run once.
        if (FBrokenOff)
            return;
        FBrokenOff = true;
        FBreakOff();
    }

    QWidget* FDialog;
    const std::function<void()>& FBreakOff;
    bool FBrokenOff = false;
};

} // namespace

void RunExchange(const std::function<void()>& exchange) {
    RunBeside(exchange, QEventLoop::ExcludeUserInputEvents);
}

void RunExchange(QWidget* dialog, const std::function<void()>& exchange,
                 const std::function<void()>& breakOff) {
    // Failure is held back until the filter and the cursor are removed, so both are undone on each
    // path.
    TBreakOffFilter filter(dialog, breakOff);
    std::exception_ptr failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(&filter);
    try {
        RunBeside(exchange, QEventLoop::AllEvents);
    } catch (...) {
        failure = std::current_exception();
    }
    qApp->removeEventFilter(&filter);
    QApplication::restoreOverrideCursor();
    // A break-off outranks the exchange's own result: EAbort is raised even if the exchange failed
    // because of it or managed to finish just before.
    if (filter.BrokenOff()) {
        if (auto* window = qobject_cast<QDialog*>(dialog))
            window->reject();
        throw EAbort();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void WaitForWorker(const std::function<bool()>& finished, int graceMs,
                   const std::function<void()>& breakOff) {
    // Spares the loop and its first tick when the worker has already ended.
    if (finished())
        return;
    QElapsedTimer waited;
    waited.start();
    bool brokenOff = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    // With graceMs at 500, the first tick at or after 500 ms calls breakOff; the flag keeps later
    // ticks from repeating it. Polling then goes on, since the function returns only once
    // finished() holds.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished()) {
            loop.quit();
        } else if (!brokenOff && waited.elapsed() >= graceMs) {
            brokenOff = true;
            breakOff();
        }
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
