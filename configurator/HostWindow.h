#pragma once

// The seam between the main window and the plug-in host: what the host asks of the window and
// what the window asks of the host. Neither side knows the other's class.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QString;
class QWidget;
class TParamDocument;

// What the plug-in host needs of the main window.
class IHostWindow {
public:
    // The parameter file with its scheme, its plug-in binding and its data tree.
    virtual TParamDocument& ParamDocument() = 0;
    // The window that the host's message boxes belong to.
    virtual QWidget* DialogOwner() = 0;

    // The operations, on the operation bar and in the menu "Устройство", in the order added.
    virtual void ClearOperations() = 0;
    // An operation's action; with `pictureOnly` its button shows only its picture (the menus
    // still show its caption).
    virtual void AddOperation(QAction* action, bool pictureOnly) = 0;
    // The device list, placed after the operations added so far; the window owns it.
    virtual QComboBox* AddDeviceList() = 0;
    // The device list, or null when the operations have none.
    virtual QComboBox* DeviceList() const = 0;
    // A command of the host's own about the devices, in the menu "Устройство" after the
    // operations (not on the operation bar); it goes with them.
    virtual void AddDeviceCommand(QAction* action) = 0;

    // A status text, shown at once.
    virtual void ShowStatus(const QString& text) = 0;
    // Pending edits of the editor panel into the data tree.
    virtual void StoreEditors() = 0;
    // A value of the settings file, nullopt when it has none; writing one keeps the file.
    virtual std::optional<std::string> ReadSetting(const std::string& section,
                                                   const std::string& key) = 0;
    virtual void WriteSetting(const std::string& section, const std::string& key,
                              const std::string& value) = 0;
    // The "Autosave" section of the settings file.
    virtual void SaveSettings() = 0;
    virtual void LoadSettings() = 0;
    // While an operation runs no command of the window can start. With `cancel` the window
    // shows the progress and a button "Прервать" that calls it; `cancel` may be empty when the
    // exchange cannot be broken off (the button is then disabled).
    virtual void BeginOperation(bool showProgress, std::function<void()> cancel) = 0;
    virtual void EndOperation() = 0;
    // The application's standard error box; EAbort shows nothing.
    virtual void ShowException(const std::exception& e) = 0;

protected:
    ~IHostWindow() = default;
};

// What the main window needs of the plug-in host.
class IPluginHost {
public:
    virtual ~IPluginHost() = default;
    // Rebuilds the operations and the device list from the document's plug-in; raises for an
    // operation line whose "OPCode" is not an integer.
    virtual void BuildOperations() = 0;
    // Removes the operations and the device list.
    virtual void ClearOperations() = 0;
    // Refills the device list.
    virtual void BuildDeviceList() = 0;
};

// The host of the document's plug-in over the window.
std::unique_ptr<IPluginHost> CreatePluginHost(IHostWindow& window);
