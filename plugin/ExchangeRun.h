#pragma once

// Device exchanges of the plug-in's and the metrology program's dialogs, run beside the window
// so that it keeps painting, and the wait for a worker thread that a Stop breaks off.

#include <functional>

class QWidget;

// Runs a device exchange on a thread of its own and waits for it while the window keeps
// painting; user input waits until it is done, as it would behind a busy window. What the
// exchange raises is raised here.
void RunExchange(const std::function<void()>& exchange);

// As above, for a dialog that the user may leave while it waits: the busy cursor shows, the
// dialog's input is dropped meanwhile, and Esc or closing the dialog calls `breakOff` (once),
// which must make the pending exchange fail at once. A broken-off exchange then closes the dialog
// (rejected) and raises EAbort, which the standard error display does not show.
void RunExchange(QWidget* dialog, const std::function<void()>& exchange,
                 const std::function<void()>& breakOff);

// Waits until `finished` holds, while the window keeps painting and serves what a worker sends
// it; user input waits. After `graceMs` it calls `breakOff` (once) for a worker that hangs in an
// exchange.
void WaitForWorker(const std::function<bool()>& finished, int graceMs,
                   const std::function<void()>& breakOff);
