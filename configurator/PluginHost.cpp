#include "configurator/PluginHost.h"

#include "Shared/Forms/WindowCalls.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/ParamFiles.h"
#include "configurator/SchemeModel.h"
#include "configurator/WriteDevicesDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeySequence>
#include <QMessageBox>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const int MaxDeviceListWidth = 250;
// The settings section that keeps, for each scheme by its file's name, the field that gets each
// device's own address when several devices are written.
const char* const WriteDevicesSection = "WriteDevices";

QString Qt8(const std::string& text) {
    return QString::fromUtf8(text);
}

// The picture of an operation by its code (OPImageList): standard pictures, so that the button
// of code 0, which has no caption, can still be seen.
QIcon OperationIcon(int code) {
    QStyle::StandardPixmap standard = QStyle::SP_FileIcon;
    switch (code) {
    case 0:
        standard = QStyle::SP_FileDialogDetailedView;
        break;
    case 1:
        standard = QStyle::SP_ArrowDown;
        break;
    case 2:
        standard = QStyle::SP_ArrowUp;
        break;
    case 4:
        standard = QStyle::SP_FileDialogInfoView;
        break;
    case 7:
        standard = QStyle::SP_FileDialogContentsView;
        break;
    case 8:
        standard = QStyle::SP_FileDialogListView;
        break;
    }
    return QApplication::style()->standardIcon(standard);
}

// The merge's questions and warnings as message boxes over the main window.
class TMergeBoxes : public IMergeView {
public:
    explicit TMergeBoxes(QWidget* owner) : Owner(owner) {}
    bool AskPartialLoad(const std::string& question) override {
        return QMessageBox::warning(Owner, "Ошибка", Qt8(question),
                                    QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
    }
    void ShowMergeError(const std::string& text) override {
        QMessageBox::critical(Owner, "Ошибка", Qt8(text));
    }

private:
    QWidget* Owner;
};

// While an operation runs no command of the window can start; afterwards every control is
// enabled again, the device list too.
class TOperationScope {
public:
    TOperationScope(IHostWindow& window, bool showProgress, std::function<void()> cancel)
        : Window(window) {
        Window.BeginOperation(showProgress, std::move(cancel));
    }
    ~TOperationScope() { Window.EndOperation(); }
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

private:
    IHostWindow& Window;
};

} // namespace

std::unique_ptr<IPluginHost> CreatePluginHost(IHostWindow& window) {
    return std::make_unique<TPluginHost>(window);
}

TPluginHost::TPluginHost(IHostWindow& window) : Window(window), FCalls(new TWindowCalls(this)) {}

TPluginHost::~TPluginHost() {
    ClearOperations();
}

intptr_t TPluginHost::StatusWindow() {
    return reinterpret_cast<intptr_t>(static_cast<IPluginStatusReceiver*>(this));
}

void TPluginHost::ClearOperations() {
    Window.ClearOperations();
    for (QAction* action : FActions)
        delete action;
    FActions.clear();
}

void TPluginHost::BuildOperations() {
    ClearOperations();
    const TParamDocument& document = Window.ParamDocument();
    if (!document.SchemeRoot() || !document.Scheme.Binding.GetOPCodes)
        return;
    const char* text =
        document.Scheme.Binding.GetOPCodes(FileBaseName(document.SchemeFile).c_str());
    const std::string lines = text ? text : "";
    if (lines.empty())
        return;
    // The lines are read from the last one, so that a line that fails leaves the operations of
    // the lines after it.
    std::vector<std::string> split = SplitText('\n', lines);
    std::vector<TOperationLine> operations;
    std::exception_ptr failure;
    try {
        for (auto it = split.rbegin(); it != split.rend(); ++it)
            if (!it->empty())
                operations.insert(operations.begin(), ParseOperationLine(*it));
    } catch (...) {
        failure = std::current_exception();
    }
    for (const TOperationLine& op : operations)
        AddOperation(op);
    if (Window.DeviceList() && document.Scheme.Binding.Invoke2)
        AddWriteDevices();
    if (failure)
        std::rethrow_exception(failure);
}

void TPluginHost::AddOperation(const TOperationLine& op) {
    // The button of code 0 shows only its picture; menus show the hint as its caption.
    auto* action = new QAction(Qt8(op.Code == 0 ? op.Hint : op.Caption), this);
    action->setObjectName(QString("acOperation%1").arg(op.Code));
    action->setData(op.Code);
    action->setIcon(OperationIcon(op.Code));
    action->setToolTip(Qt8(op.Hint));
    action->setStatusTip(Qt8(op.Hint));
    if (!op.Shortcut.empty())
        action->setShortcut(QKeySequence(Qt8(op.Shortcut)));
    action->setVisible(!op.Hidden);
    connect(action, &QAction::triggered, this, [this, action] { InvokeClick(action); });
    FActions.push_back(action);
    Window.AddOperation(action, op.Code == 0);
    if (op.Code == 0) {
        Window.AddDeviceList();
        BuildDeviceList();
    }
}

void TPluginHost::AddWriteDevices() {
    auto* action = new QAction("Записать в несколько устройств...", this);
    action->setObjectName("acWriteDevices");
    action->setStatusTip("Записать параметры в отмеченные устройства списка");
    connect(action, &QAction::triggered, this, [this] {
        try {
            WriteDevicesClick();
        } catch (const std::exception& e) {
            Window.ShowException(e);
        }
    });
    FActions.push_back(action);
    Window.AddDeviceCommand(action);
}

void TPluginHost::WriteDevicesClick() {
    Window.SaveSettings();
    Window.StoreEditors();
    TParamDocument& document = Window.ParamDocument();
    if (!document.SchemeRoot() || !document.DataRoot || !document.Scheme.Binding.GetDevices)
        return;
    const std::string scheme = FileBaseName(document.SchemeFile);
    const char* devices = document.Scheme.Binding.GetDevices(scheme.c_str());
    TWriteDevicesDialog::TAddressFieldMemory memory;
    memory.Load = [this, scheme] { return Window.ReadSetting(WriteDevicesSection, scheme); };
    memory.Save = [this, scheme](const std::string& path) {
        Window.WriteSetting(WriteDevicesSection, scheme, path);
    };
    // The window's commands wait meanwhile, and what the worker posts to this thread stays clear
    // of the window's key preview.
    TOperationScope scope(Window, false, {});
    TWriteDevicesDialog dialog(document, devices, memory, Window.DialogOwner());
    dialog.exec();
}

void TPluginHost::BuildDeviceList() {
    QComboBox* combo = Window.DeviceList();
    if (!combo)
        return;
    combo->clear();
    const TParamDocument& document = Window.ParamDocument();
    if (!document.SchemeRoot() || !document.Scheme.Binding.GetDevices)
        return;
    const char* text =
        document.Scheme.Binding.GetDevices(FileBaseName(document.SchemeFile).c_str());
    int width = 0;
    for (const TDeviceChoice& choice : DeviceChoices(text)) {
        combo->addItem(Qt8(choice.Caption), choice.Line);
        width = std::max(width, combo->fontMetrics().horizontalAdvance(Qt8(choice.Caption)));
    }
    if (combo->count() == 0)
        combo->setEnabled(false);
    combo->setFixedWidth(std::min(width + 30, MaxDeviceListWidth));
}

void TPluginHost::InvokeClick(QAction* action) {
    const int code = action->data().toInt();
    try {
        InvokeOperation(code);
    } catch (const std::exception& e) {
        Window.ShowException(e);
    }
}

void TPluginHost::InvokeOperation(int code) {
    Window.SaveSettings();
    Window.StoreEditors();
    TParamDocument& document = Window.ParamDocument();
    SUITE_ASSERT(document.SchemeRoot() != nullptr);
    if (!document.Scheme.Binding.Invoke2 && !document.Scheme.Binding.Invoke)
        return;
    const bool exchange = IsParameterExchange(code);
    FCancelled = false;
    FCancelInvoke = document.Scheme.Binding.CancelInvoke;
    std::function<void()> cancel;
    if (exchange && FCancelInvoke)
        cancel = [this] { Cancel(); };
    TOperationScope scope(Window, exchange, cancel);
    QComboBox* devices = Window.DeviceList();
    // The plug-in counts the device list's lines, empty ones included.
    const int deviceIndex =
        devices && devices->currentIndex() >= 0 ? devices->currentData().toInt() : -1;
    TMergeBoxes boxes(Window.DialogOwner());
    TPluginCaller caller;
    if (exchange)
        caller = [this](const std::function<int32_t()>& call) { return CallOffThread(call); };
    bool takeBack = false;
    try {
        takeBack = RunPluginOperation(document, code, deviceIndex, StatusWindow(), boxes, caller);
    } catch (const std::exception&) {
        if (!FCancelled)
            throw;
        Window.ShowStatus("Операция прервана");
        return;
    }
    if (!takeBack)
        return;
    BuildDeviceList();
    Window.LoadSettings();
}

int32_t TPluginHost::CallOffThread(const std::function<int32_t()>& call) {
    int32_t result = 0;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        {
            std::lock_guard<std::mutex> lock(FCallLock);
            FInCall = true;
            // A cancel that came before the call began holds for the call.
            if (FCancelled && FCancelInvoke)
                FCancelInvoke();
        }
        try {
            result = call();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            // From here a cancel would break off the next call.
            std::lock_guard<std::mutex> lock(FCallLock);
            FInCall = false;
        }
        // Run by the loop below, also when the call ends before the loop runs.
        FCalls->Post([&loop] { loop.quit(); });
    });
    // Status texts and the plug-in's questions reach this thread as blocking queued calls,
    // served here while the worker runs.
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void TPluginHost::Cancel() {
    std::lock_guard<std::mutex> lock(FCallLock);
    FCancelled = true;
    if (FInCall && FCancelInvoke)
        FCancelInvoke();
}

void TPluginHost::ShowPluginStatus(const char* text) {
    if (text == nullptr || *text == '\0')
        return;
    const QString shown = QString::fromUtf8(text).left(MaxStatusLength);
    if (QThread::currentThread() == thread()) {
        Window.ShowStatus(shown);
        return;
    }
    FCalls->Send([this, &shown] { Window.ShowStatus(shown); });
}
