#pragma once

// The main window's side of the plug-in: the operation buttons and the device list on
// OPToolBar, running an operation, and the plug-in's status texts in the status bar.

#include "Shared/Units/PluginInterface.h"

#include <QObject>

class QAction;
class QComboBox;
class TMainFrame;

class TPluginHost : public QObject, public IPluginStatusReceiver {
public:
    explicit TPluginHost(TMainFrame& frame);

    // Rebuilds the operation buttons and the device list from the scheme's plug-in. An
    // "OPCode" that is not an integer raises, leaving the buttons of the later lines.
    void BuildOperations();
    // Refills the device list (the selection is restored by LoadSettings).
    void BuildDeviceList();
    // Removes the buttons and the device list.
    void ClearOperations();
    // The execute handler of every operation button; the action's data is the code.
    void InvokeClick(QAction* action);

    // StatusMessage: shows a status text of the plug-in at once.
    void ShowPluginStatus(const char* text) override;
    // The "status window" argument that names this receiver.
    intptr_t StatusWindow();

private:
    void AddOperation(const std::string& line);
    void CreateDeviceCombo();
    void InvokeOperation(int code);

    TMainFrame& Frame;
};
