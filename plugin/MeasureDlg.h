#pragma once

// The measurements dialog: polls ActiveDevice on a worker thread and shows the 22 quantities,
// the state register, the hardware modification, the transformation coefficients and the user
// data.

#include "io/LineCounters.h"
#include "plugin/MeasureIO.h"
#include "plugin/StaleMark.h"

#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QAction;
class QEventLoop;
class QLabel;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class TMeasurementsDialog;
class TLinePanel;
class TQuantityGrid;
class TTrendWindow;

enum TRunMode { rmIdle, rmContinuous, rmSingle };

// The worker: runs reading cycles from its creation until told to stop. Each message to the
// dialog is sent synchronously: the worker waits while the dialog's thread shows it.
class TIOThread : private IMeasurementWindow {
public:
    // A single worker reads one cycle, failed or not, and ends; the dialog hears of the end by
    // its WorkerEnded.
    TIOThread(TMeasurementsDialog& dialog, TIODevice& device, std::chrono::milliseconds pause,
              std::chrono::milliseconds failurePause, bool single, unsigned number);
    // Waits for the end of the thread; call Terminate and WaitFor first.
    ~TIOThread();
    TIOThread(const TIOThread&) = delete;
    TIOThread& operator=(const TIOThread&) = delete;

    void Terminate() { Cycle.Stop().Set(); }
    // On the dialog's thread: serves the worker's messages until the thread has ended.
    void WaitFor();

    // Read by the dialog while the worker waits in a message.
    TMeasurementCycle Cycle;

private:
    using THandler = void (TMeasurementsDialog::*)();
    class TReceiver;

    void ShowCaptions() override;
    void ShowData() override;
    void ShowStatus() override;
    void Send(THandler handler);
    void Execute();
    // On the dialog's thread, under FMutex: shows a pending message, ends a wait for the end.
    void Serve();

    TMeasurementsDialog& FDialog;
    // Lives on the dialog's thread and takes the worker's wake-up events; going with the thread
    // object, it drops what is still queued for it.
    std::unique_ptr<TReceiver> FReceiver;
    // Everything the worker hands over passes under this mutex, the wake-up events included.
    std::mutex FMutex;
    std::condition_variable FServedSignal;
    THandler FPending = nullptr;
    bool FEnded = false;
    bool FEndTold = false; // the dialog has been told of the end
    unsigned FNumber;      // which of the dialog's readings this worker serves
    QEventLoop* FWaiter = nullptr;
    std::thread FThread;
};

class TMeasurementsDialog : public QDialog {
public:
    explicit TMeasurementsDialog(QWidget* parent = nullptr);
    ~TMeasurementsDialog() override;

    TRunMode RunMode() const { return FRunMode; }
    // The two pauses of each reading cycle and the pause after a failed one; taken when reading
    // starts.
    std::chrono::milliseconds CyclePause{500};
    std::chrono::milliseconds FailurePause{3000};

    // The worker's messages.
    void WMIOCaptions();
    void WMIOData();
    void WMIOStatus();
    // The worker of reading number `reading` has ended by itself (after Refresh's one cycle);
    // posted, not sent, so it may come after that reading was stopped and another begun.
    void WorkerEnded(unsigned reading);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    QToolBar* CreateToolBar();
    QWidget* CreateInfoLines();
    QStatusBar* CreateStatusBar();

    void FormShow();
    void FormClose();
    void acRefreshExecute();
    void acRunExecute();
    void acStopExecute();
    // acIOUpdate and acStopUpdate.
    void UpdateActions();
    // The values in grey and the time of their cycle while the stale mark is set.
    void ShowStaleMark();

    void StartReading(TRunMode mode);
    // Ends the reading; the status text stays when asked to (the error of a failed Refresh).
    void StopReading(bool keepStatus = false);

    TRunMode FRunMode = rmIdle;
    std::unique_ptr<TIOThread> FThread;
    unsigned FReading = 0; // counts the readings started
    bool FShown = false;
    bool FStopping = false;

    TQuantityGrid* Grid;
    QToolBar* ToolBar1;
    QAction* acRefresh;
    QAction* acStop;
    QAction* acRun;
    QToolButton* ToolButton1;
    QToolButton* ToolButton3;
    QToolButton* ToolButton4;
    QAction* acTrend;
    QToolButton* TrendButton;
    // The trend plot of the readings, shown by "График"; it collects every reading meanwhile.
    TTrendWindow* FTrend;
    QLabel* HardwareLabel;
    QLabel* StateLabel;
    QLabel* CoeffLabel;
    QLabel* UserLabel;
    QStatusBar* StatusBar;
    QLabel* StatusPanel; // the status bar's one panel
    QLabel* DataTimeLabel;
    QProgressBar* ProgressBar;
    TStaleMark FStale;
    // The line's counts since Start, kept by the Modbus master of ActiveDevice while reading.
    TLineCounters FLineCounters;
    TLinePanel* LinePanel;
};
