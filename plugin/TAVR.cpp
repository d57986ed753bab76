// The library unit of the TAVR plug-in: its four exports and what its operations show.

#include "Shared/Units/PluginInterface.h"
#include "Shared/Units/Shared.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/CalibrateDlg.h"
#include "plugin/CoeffDlg.h"
#include "plugin/CutDlg.h"
#include "plugin/DialogSupport.h"
#include "plugin/IOCnctDlg.h"
#include "plugin/MeasureDlg.h"
#include "plugin/MeasureIO.h"
#include "plugin/ReadADCDlg.h"
#include "plugin/TAVRDispatch.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <exception>
#include <functional>
#include <string>

#define TAVR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The calls of workers into the application's thread. Made there when the host first asks for
// the operations (on its window's thread), so that a worker finds it complete.
TWindowCalls& WindowCalls() {
    static TWindowCalls* const calls = [] {
        auto* made = new TWindowCalls(nullptr);
        if (qApp && made->thread() != qApp->thread())
            made->moveToThread(qApp->thread());
        return made;
    }();
    return *calls;
}

void PrepareWindowCalls() {
    if (qApp && QThread::currentThread() == qApp->thread())
        WindowCalls();
}

// Runs `task` on the application's thread, where every window of the plug-in lives, and waits
// for it; at once when called there (or without an application). A host may call Invoke2 for
// reading and writing parameters on a worker thread.
void OnWindowThread(const std::function<void()>& task) {
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        task();
        return;
    }
    std::exception_ptr failure;
    WindowCalls().Send([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

class TDialogUI : public TOperationUI {
public:
    bool ConfirmWrite(const std::string& question) override {
        bool confirmed = false;
        OnWindowThread([&] {
            QMessageBox box(QMessageBox::Warning, "Подтверждение", QString::fromStdString(question),
                            QMessageBox::Ok | QMessageBox::Cancel);
            confirmed = box.exec() == QMessageBox::Ok;
        });
        return confirmed;
    }

    bool EditDevices(TDeviceEntries& entries, const std::string& namePattern) override {
        TIOConnectionDialog dialog;
        dialog.Entries() = entries;
        dialog.NewNameFormat = namePattern;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        entries = dialog.Entries();
        return true;
    }

    // The measurement, calibration, ADC, coefficient and cut dialogs.
    void RunDialog(int opCode, const TMemoryBlockList* blocks,
                   const std::string& settings) override {
        switch (opCode) {
        case opMeasurements:
            TakeCaptionsRead(blocks, settings);
            RunModal<TMeasurementsDialog>();
            return;
        case opCuts:
            TakeCaptionsRead(blocks, settings);
            RunModal<TCutDialog>();
            return;
        case opCalibration:
            return RunModal<TCalibrateDialog>();
        case opReadADC:
            return RunModal<TReadADCDialog>();
        case opCoefficients:
            return RunModal<TCoeffDialog>();
        default:
            throw Exception(Format("Операция с кодом %d не поддерживается", opCode));
        }
    }

private:
    // Without an owner, modal, destroyed when it closes.
    template <class TDialog> static void RunModal() {
        TDialog dialog;
        dialog.exec();
    }
};

// The block loader's progress during a write: the busy cursor, and repaints in between. User
// input waits until the operation ends, so that no command runs in the middle of it.
class TCursorProgressHost : public IProgressHost {
public:
    void SetCursor(TCursor cursor) override {
        if (!qApp)
            return;
        OnWindowThread([&] {
            if (cursor == crHourGlass) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                ++Busy;
            } else if (Busy > 0) {
                QApplication::restoreOverrideCursor();
                --Busy;
            }
        });
    }
    // Off the application's thread that thread serves its own events.
    void ProcessMessages() override {
        if (qApp && QThread::currentThread() == qApp->thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    int Busy = 0;
};

std::string OPCodesReturnText;

// The plug-in keeps its own copy of the locale settings, loaded from the system with the
// library: its dialogs show numbers with the user's decimal separator and the traffic log takes
// the system's date and time formats.
const bool FormatSettingsLoaded = [] {
    LoadSystemFormatSettings();
    return true;
}();

} // namespace

TAVR_EXPORT const char* GetDevices(const char* scheme) {
    CheckScheme(scheme);
    return DeviceListText();
}

TAVR_EXPORT const char* GetOPCodes(const char* scheme) {
    CheckScheme(scheme);
    PrepareWindowCalls();
    OPCodesReturnText = OPCodesText();
    return OPCodesReturnText.c_str();
}

TAVR_EXPORT int32_t Invoke2(int32_t opCode, int32_t deviceIndex, const char* scheme,
                            const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks,
                            intptr_t statusWindow) {
    static TCursorProgressHost progressHost;
    SetProgressHost(&progressHost);
    TDialogUI ui;
    return InvokeOperation(opCode, deviceIndex, scheme, blocks, outBlocks, statusWindow, ui);
}

TAVR_EXPORT void CancelInvoke() {
    AbortOperation();
}

TAVR_EXPORT const char* CheckParams(const char* scheme, const TMemoryBlockList* blocks) {
    // One limit for every scheme; a type the library does not serve is refused by its other
    // exports.
    (void)scheme;
    static std::string refusal;
    refusal = ParamsAreaRefusal(blocks);
    return refusal.c_str();
}

TAVR_EXPORT int32_t Invoke(int32_t opCode, int32_t deviceIndex, const char* scheme,
                           const TMemoryBlockList* blocks, TMemoryBlockList** outBlocks) {
    return Invoke2(opCode, deviceIndex, scheme, blocks, outBlocks, NoStatusWindow);
}

// The host binds the exports through these types; a mismatch fails the build here.
static_assert(std::is_same_v<decltype(&GetDevices), TGetDevicesProc>);
static_assert(std::is_same_v<decltype(&GetOPCodes), TGetOPCodesProc>);
static_assert(std::is_same_v<decltype(&Invoke), TInvokeProc>);
static_assert(std::is_same_v<decltype(&Invoke2), TInvoke2Proc>);
static_assert(std::is_same_v<decltype(&CancelInvoke), TCancelInvokeProc>);
static_assert(std::is_same_v<decltype(&CheckParams), TCheckParamsProc>);
