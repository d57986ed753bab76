/*
 * Reads measurements from the active device on a worker thread and shows them in a dialog. The
 * worker hands over each result through Send, which posts an event and blocks until the dialog's
 * thread has run the matching WMIO method, so those methods can read FThread->Cycle while the
 * worker stands still. FMutex guards the hand-over state: FPending, FEnded and FWaiter.
 * StartReading creates a new TIOThread for each reading, and StopReading terminates it, waits for
 * it and destroys it. FReading numbers the readings, so that a late end message from an earlier
 * one is ignored.
 */
#include "plugin/MeasureDlg.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/StrRoutines.h"
#include "io/IODevice.h"
#include "plugin/DialogSupport.h"
#include "plugin/LinePanel.h"
#include "plugin/QuantityGrid.h"
#include "plugin/StaleView.h"
#include "plugin/TAVRDispatch.h"
#include "plugin/TrendWnd.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace {

const int ProgressSteps = 5;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Receives the worker's wake-up events. The worker allocates and posts each event while it
// holds the mutex, and the mutex is taken here before the event is looked at, so that the
// hand-over is one the standard library (and ThreadSanitizer) sees; the queue between them is
// Qt's.
class TIOThread::TReceiver : public QObject {
public:
    explicit TReceiver(TIOThread& owner) : FOwner(owner) {}

    static QEvent::Type WakeType() {
        // Registered once; later calls return the same type, on either thread.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    // Called on the worker's thread, under the mutex.
    void Post() { QCoreApplication::postEvent(this, new QEvent(WakeType())); }

    bool event(QEvent* event) override {
        std::unique_lock<std::mutex> lock(FOwner.FMutex);
        if (event->type() != WakeType()) {
            // Other events need none of the shared state, so they are handled without holding up
            // the worker.
            lock.unlock();
            return QObject::event(event);
        }
        // The handler runs with the mutex held. It must not call WaitFor, which locks the same
        // non-recursive mutex; this is why WMIOData puts off the stop.
        FOwner.Serve();
        return true;
    }

private:
    TIOThread& FOwner;
};

TIOThread::TIOThread(TMeasurementsDialog& dialog, TIODevice& device,
                     std::chrono::milliseconds pause, std::chrono::milliseconds failurePause,
                     bool single, unsigned number)
    : Cycle(device, *this), FDialog(dialog), FReceiver(std::make_unique<TReceiver>(*this)),
      FNumber(number) {
    // The cycle is set up completely before the thread starts, since Run reads it without a lock.
    Cycle.PauseTime = pause;
    Cycle.FailurePause = failurePause;
    Cycle.Single = single;
    TReceiver::WakeType();
    FThread = std::thread([this] { Execute(); });
}

TIOThread::~TIOThread() {
    // WaitFor has normally joined the thread already; destroying a joinable std::thread would end
    // the program.
    if (FThread.joinable())
        FThread.join();
}

void TIOThread::Execute() {
    Cycle.Run();
    std::lock_guard<std::mutex> lock(FMutex);
    FEnded = true;
    FReceiver->Post();
}

// A blocking queued invocation: the worker waits until the dialog's thread has shown it.
void TIOThread::Send(THandler handler) {
    std::unique_lock<std::mutex> lock(FMutex);
    // One slot is enough: the worker does not return from here until its handler has been served.
    FPending = handler;
    FReceiver->Post();
    // The wait releases the mutex, which lets the receiver's event take it. The condition also
    // covers spurious wake-ups.
    FServedSignal.wait(lock, [this] { return FPending == nullptr; });
}

void TIOThread::Serve() {
    if (FPending) {
        (FDialog.*FPending)();
        // Cleared only after the handler has returned, because this is what lets the worker go on
        // and change the data.
        FPending = nullptr;
        FServedSignal.notify_all();
    }
    if (FEnded && FWaiter)
        FWaiter->quit();
    // Told later, from the dialog's own queue: ending the reading destroys this object. A stop
    // that waits for the end needs no telling.
    if (FEnded && !FWaiter && !FEndTold) {
        // The call carries the reading's number, not a pointer to this object, which may be gone
        // when it runs.
        FEndTold = true;
        QTimer::singleShot(0, &FDialog,
                           [dialog = &FDialog, number = FNumber] { dialog->WorkerEnded(number); });
    }
}

void TIOThread::ShowCaptions() {
    Send(&TMeasurementsDialog::WMIOCaptions);
}

void TIOThread::ShowData() {
    Send(&TMeasurementsDialog::WMIOData);
}

void TIOThread::ShowStatus() {
    Send(&TMeasurementsDialog::WMIOStatus);
}

// Runs a local event loop instead of joining at once. The worker may be blocked in Send, waiting
// for this very thread to serve it, and a plain join would then never return.
void TIOThread::WaitFor() {
    QEventLoop loop;
    bool ended;
    {
        // The end is checked and the loop registered under one lock. A worker that ends later
        // finds FWaiter set when its event is served, so the loop is certain to be told to quit.
        std::lock_guard<std::mutex> lock(FMutex);
        ended = FEnded;
        FWaiter = &loop;
    }
    if (!ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // The loop lives on this stack frame, so the pointer is dropped before it goes.
        FWaiter = nullptr;
    }
    FThread.join();
}

TMeasurementsDialog::TMeasurementsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("MeasurementsDialog");
    setWindowTitle("Измерения");
    CreateControls();
    FTrend = new TTrendWindow(this);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    UpdateActions();
}

TMeasurementsDialog::~TMeasurementsDialog() {
    // Stops the worker while the members and widgets its handlers use still exist.
    StopReading();
}

void TMeasurementsDialog::CreateControls() {
    Grid = new TQuantityGrid;
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(4);
    main->addWidget(CreateToolBar());
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(Grid);
    body->addWidget(CreateInfoLines());
    main->addLayout(body);
    main->addWidget(CreateStatusBar());
}

QToolBar* TMeasurementsDialog::CreateToolBar() {
    ToolBar1 = new QToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    auto makeAction = [this](const char* name, const char* hint, QStyle::StandardPixmap icon) {
        auto* action = new QAction(style()->standardIcon(icon), hint, this);
        action->setObjectName(name);
        action->setToolTip(hint);
        return action;
    };
    acRefresh = makeAction("acRefresh", "Обновить", QStyle::SP_BrowserReload);
    acStop = makeAction("acStop", "Остановить", QStyle::SP_MediaStop);
    acRun = makeAction("acRun", "Читать", QStyle::SP_MediaPlay);
    connect(acRefresh, &QAction::triggered, this, [this] { acRefreshExecute(); });
    connect(acStop, &QAction::triggered, this, [this] { acStopExecute(); });
    connect(acRun, &QAction::triggered, this, [this] { acRunExecute(); });
    auto addButton = [this](QAction* action, const char* name) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setDefaultAction(action);
        button->setAccessibleName(action->toolTip());
        return std::pair(button, ToolBar1->addWidget(button));
    };
    // A widget on a tool bar is shown and hidden through the action that addWidget returns, so
    // that action is kept for the Refresh button.
    QAction* refreshPlace;
    std::tie(ToolButton1, refreshPlace) = addButton(acRefresh, "ToolButton1");
    refreshPlace->setVisible(false); // Refresh has no visible button
    ToolButton3 = addButton(acStop, "ToolButton3").first;
    ToolButton4 = addButton(acRun, "ToolButton4").first;
    ToolBar1->addSeparator();
    acTrend = new QAction("&График", this);
    acTrend->setIconText(acTrend->text()); // the button's caption, with its mnemonic
    acTrend->setObjectName("acTrend");
    acTrend->setToolTip("График измеряемых величин");
    connect(acTrend, &QAction::triggered, this, [this] { FTrend->ShowBesideOwner(); });
    TrendButton = addButton(acTrend, "TrendButton").first;
    TrendButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TrendButton->setAccessibleName(ShownText(acTrend->text()));
    // On the tool bar: the status bar has no room beside its panel and the time of the data.
    LinePanel = new TLinePanel(FLineCounters, this);
    ToolBar1->addWidget(LinePanel->CreateButton());
    return ToolBar1;
}

QWidget* TMeasurementsDialog::CreateInfoLines() {
    auto* lines = new QWidget;
    auto* grid = new QGridLayout(lines);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addLine = [&](const char* caption, const char* name) {
        auto* title = new QLabel(caption);
        auto* value = new QLabel;
        value->setObjectName(name);
        // A screen reader reads the value as the label's name and the caption as what labels
        // it (the buddy relation).
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        title->setBuddy(value);
        grid->addWidget(title, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        return value;
    };
    HardwareLabel = addLine("Модификация аппаратной части:", "HardwareLabel");
    StateLabel = addLine("Регистр состояний:", "StateLabel");
    CoeffLabel = addLine("Коэффициенты трансформации:", "CoeffLabel");
    UserLabel = addLine("Пользовательские данные:", "UserLabel");
    // The state label carries the meaning of each bit; the dialog shows no tooltips, so it is
    // there for screen readers only.
    StateLabel->setAccessibleDescription(Q(StateRegisterHint()));
    return lines;
}

QStatusBar* TMeasurementsDialog::CreateStatusBar() {
    // The qualified name calls the free function; unqualified, the member of the same name would
    // be found.
    StatusBar = ::CreateStatusBar(StatusPanel);
    DataTimeLabel = CreateDataTimeLabel();
    StatusBar->addPermanentWidget(DataTimeLabel);
    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setAccessibleName("Ход чтения");
    ProgressBar->setRange(0, ProgressSteps);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setMaximumWidth(100);
    ProgressBar->hide();
    StatusBar->addPermanentWidget(ProgressBar);
    return StatusBar;
}

void TMeasurementsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMeasurementsDialog::done(int result) {
    // StopReading runs a local event loop, so a request to close can arrive in the middle of it.
    if (FStopping)
        return; // closing waits until the stop in progress is over
    FormClose();
    QDialog::done(result);
}

void TMeasurementsDialog::FormShow() {
    Grid->Prepare();
    if (TakeIdentityCaptions())
        WMIOCaptions();
    // Continuous reading starts as soon as the dialog is first shown.
    acRun->trigger();
}

void TMeasurementsDialog::FormClose() {
    StopReading();
}

void TMeasurementsDialog::WMIOCaptions() {
    Grid->ShowCaptions(CaptionTable);
}

void TMeasurementsDialog::WMIOData() {
    // A reference is enough, as the worker is held in Send until this method returns.
    const TMeasurementData& data = FThread->Cycle.Data;
    int modification = RecordModification(data.Record);
    StateLabel->setText(Q(WordToHex(RecordState(data.Record))));
    HardwareLabel->setText(Q(HardwareModificationText(modification)));
    Grid->ShowValues(data.Record, CaptionTable);
    FTrend->AddRecord(data.Record, CaptionTable);
    CoeffLabel->setText(Q(CoefficientLine(data.VoltageRatio, data.CurrentRatio, modification)));
    UserLabel->setText(Q(UserDataLine(data.UserData)));
    FStale.Good(Now());
    ShowStaleMark();
    int position = ProgressBar->value();
    // Moves one step per record and wraps: 4 goes to 5, and 5 goes back to 0.
    ProgressBar->setValue(position >= ProgressSteps ? 0 : position + 1);
    if (FRunMode == rmSingle) {
        // The worker waits in this message: it is told to stop now, and is waited for once the
        // message has returned.
        FThread->Terminate();
        // The mode is tested again when the timer fires, since the reading may have been stopped
        // in between.
        QTimer::singleShot(0, this, [this] {
            if (FRunMode == rmSingle)
                StopReading();
        });
    }
}

void TMeasurementsDialog::WorkerEnded(unsigned reading) {
    // Ends a single reading whose worker finished by itself, and keeps its last status text on
    // view. If the end of reading 3 arrives while reading 4 runs, the numbers differ and nothing
    // happens.
    if (reading == FReading && FRunMode == rmSingle && FThread && !FStopping)
        StopReading(true);
}

void TMeasurementsDialog::WMIOStatus() {
    StatusPanel->setText(Q(StatusLineText(FThread->Cycle.StatusText)));
    // A failure leaves the last values on the screen and updates their stale mark.
    if (FThread->Cycle.StatusFailed) {
        FStale.Failed();
        ShowStaleMark();
    }
}

void TMeasurementsDialog::ShowStaleMark() {
    Grid->MarkValuesStale(FStale.Stale());
    for (QLabel* label : {HardwareLabel, StateLabel, CoeffLabel, UserLabel})
        MarkTextStale(label, FStale.Stale());
    DataTimeLabel->setText(Q(FStale.Text()));
}

void TMeasurementsDialog::acRefreshExecute() {
    StartReading(rmSingle);
}

void TMeasurementsDialog::acRunExecute() {
    StartReading(rmContinuous);
}

void TMeasurementsDialog::acStopExecute() {
    StopReading();
}

void TMeasurementsDialog::UpdateActions() {
    acRun->setEnabled(FRunMode == rmIdle);
    acRefresh->setEnabled(FRunMode == rmIdle);
    acStop->setEnabled(FRunMode != rmIdle);
}

void TMeasurementsDialog::StartReading(TRunMode mode) {
    // A reading must have been stopped fully before the next one starts, as there is a single
    // worker slot.
    SUITE_ASSERT(ActiveDevice != nullptr && !FThread);
    FRunMode = mode;
    ProgressBar->show();
    // The counters are cleared and attached before the worker exists, so its first request is
    // counted.
    FLineCounters.Reset();
    ActiveDevice->SetCounters(&FLineCounters);
    // The worker starts inside this constructor, before FThread is assigned. Its events are served
    // only after control is back in the event loop, so the WMIO methods find the pointer set.
    FThread = std::make_unique<TIOThread>(*this, *ActiveDevice, CyclePause, FailurePause,
                                          mode == rmSingle, ++FReading);
    UpdateActions();
}

void TMeasurementsDialog::StopReading(bool keepStatus) {
    // The loop in WaitFor can deliver a timer or end message that leads here again.
    if (FStopping)
        return;
    FStopping = true;
    if (FThread) {
        // Comes before Abort, so that the worker finds the request to stop when its exchange
        // breaks off.
        FThread->Terminate();
        // Breaks off the exchange in progress; the worker's descriptor stays open until the
        // worker has ended.
        if (ActiveDevice)
            ActiveDevice->Abort();
        FThread->WaitFor();
        // Destroyed only after the wait, during which WMIO methods may still be served and use it.
        FThread.reset();
        if (ActiveDevice)
            ActiveDevice->SetCounters(nullptr);
        // An error on closing is dropped so that the dialog still gets back to its idle state.
        try {
            if (ActiveDevice)
                ActiveDevice->Close();
        } catch (...) {
        }
        if (!keepStatus)
            StatusPanel->clear();
        ProgressBar->setValue(0);
        ProgressBar->hide();
    }
    // Also reached without a worker, so the actions end up in the idle state either way.
    FRunMode = rmIdle;
    CaptionsKnown = false;
    FStopping = false;
    UpdateActions();
}
