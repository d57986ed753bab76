#pragma once

// The main window's side of the plug-in: the operations and the device list, running an
// operation (reading and writing parameters on a worker thread, so that the window stays
// responsive and the exchange can be broken off), and the plug-in's status texts.

#include "Shared/Units/PluginInterface.h"
#include "configurator/HostWindow.h"
#include "configurator/PluginOperations.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TWindowCalls;

class TPluginHost : public QObject, public IPluginHost, public IPluginStatusReceiver {
public:
    explicit TPluginHost(IHostWindow& window);
    ~TPluginHost() override;

    // An "OPCode" that is not an integer raises, leaving the operations of the later lines.
    void BuildOperations() override;
    // Refills the device list (the selection is restored by LoadSettings).
    void BuildDeviceList() override;
    void ClearOperations() override;
    // The execute handler of every operation; the action's data is the code.
    void InvokeClick(QAction* action);

    // StatusMessage: shows a status text of the plug-in at once, from whichever thread the
    // plug-in calls.
    void ShowPluginStatus(const char* text) override;
    // The "status window" argument that names this receiver.
    intptr_t StatusWindow();

private:
    void AddOperation(const TOperationLine& op);
    // "Записать в несколько устройств...", for a plug-in with a device list.
    void AddWriteDevices();
    void WriteDevicesClick();
    void InvokeOperation(int code);
    // Runs the plug-in call on a worker thread while this thread goes on serving events.
    int32_t CallOffThread(const std::function<int32_t()>& call);
    // "Прервать": the plug-in breaks off the exchange.
    void Cancel();

    IHostWindow& Window;
    // Calls of the worker into this object's thread (status texts, the end of the call).
    TWindowCalls* FCalls;
    std::vector<QAction*> FActions;
    std::atomic<bool> FCancelled{false};
    TCancelInvokeProc FCancelInvoke = nullptr;
    // Whether the plug-in's call runs, so that a cancel reaches the plug-in only for it.
    std::mutex FCallLock;
    bool FInCall = false;
};
