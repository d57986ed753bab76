#pragma once

#include "Shared/Units/UserFolders.h"
#include "io/LineCounters.h"
#include "io/PortList.h"
#include "metrology/ContinuousLog.h"
#include "metrology/IOThread.h"
#include "metrology/MeasurementLog.h"
#include "metrology/MetrologyForms.h"
#include "metrology/MetrologyHost.h"
#include "plugin/StaleMark.h"

#include <QMainWindow>

#include <exception>
#include <memory>
#include <string>
#include <utility>

class QAction;
class QCheckBox;
class QSpinBox;
class QTimer;
class QComboBox;
class QLabel;
class QLineEdit;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QToolBar;
class TCalibrateDialog;
class TLinePanel;
class TCoeffDialog;
class TReadADCDialog;
class TTrendWindow;
class TWindowCalls;

// The metrology main window: the port, Start and Stop of the polling, the 22 measured values
// in six groups, the device's modification, state, coefficients and user data, the log file,
// and the calibration, write and ADC dialogs (created with the window and kept).
class TMainForm : public QMainWindow, public IMetrologyHost {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    TMetrologyDevice& Device() override { return FDevice; }
    void ShowStatus(const std::string& text) override;

    bool Running() const { return FRunning; }

    // Where the port list finds the ports that exist; the window lists them when it first
    // shows and each time the list is opened.
    TPortFolders PortFolders = SystemPortFolders();
    // The program's folder, where "Руководство оператора" finds the guide (OperatorGuideFile).
    std::string ProgramDir = ExecutableFolder();
    // The ports that exist (their captions name what a COM name points to), then COM1 to
    // COM255; each item carries the name that is opened. The name chosen before stays chosen
    // when it is still listed; else the first item is selected.
    void FillPortList();

    void acRunExecute();
    void acStopExecute();
    void acCalibrateExecute();
    void acWriteExecute();
    void acADCExecute();
    void acSaveExecute();
    void acTrendExecute();
    void acHelpGuideExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    QWidget* CreateFields();
    QGroupBox* CreateGroup(const char* title,
                           std::initializer_list<std::initializer_list<int>> columns);
    QWidget* CreateInformation();
    // Ctrl+C and the context menu of a field: its value, or every field's.
    void AddCopyActions(QLineEdit* edit);
    void CreateStatusBar();
    QAction* CreateAction(const char* name, const char* caption, int key,
                          void (TMainForm::*execute)());

    void FormShow();
    void StartPolling();
    void StopPolling();
    // The polling thread's data and status texts; those of an earlier polling are dropped.
    void OnData(int polling, const TMeasurementData& readings);
    void OnStatus(int polling, const std::string& text);
    void OnFailed(int polling);
    // The values in grey and the time of their cycle while the stale mark is set.
    void ShowStaleMark();
    void ShowData(const TMeasurementData& readings);
    void UpdateActions();
    // Every field's designation and value, one row each in the fields' numbering.
    QString FieldsText() const;
    // Continuous logging: the check box switched, and the end of each interval.
    void LogEveryToggled(bool on);
    void LogRow();
    std::vector<std::string> LogCaptions() const;
    std::vector<std::string> LogValues() const;
    // The log named in FileEdit, the name completed as a save completes it.
    std::string LogFileName();

    template <class F> void Guarded(F&& command) {
        try {
            std::forward<F>(command)();
        } catch (const std::exception& e) {
            ShowErrorBox(this, e);
        }
    }

    TMetrologyDevice FDevice;
    TMeasurementLogSeen FLogSeen; // the log file as the last save left it
    std::string StatusText;
    bool FRunning = false;
    bool FShown = false;
    // The polling thread posts its data and status texts here; it never waits for the window.
    TWindowCalls* FCalls;
    int FPolling = 0; // number of the polling that FThread runs
    std::unique_ptr<TIOThread> FThread;

    QToolBar* ToolBar;
    QComboBox* PortComboBox;
    QAction* acRun;
    QAction* acStop;
    QAction* acCalibrate;
    QAction* acWrite;
    QAction* acADC;
    QAction* acSave;
    QAction* acTrend;
    QAction* acHelpGuide;
    QLabel* L[23];       // L[1] .. L[22]; L[0] unused
    QLineEdit* Edit[23]; // Edit[1] .. Edit[22]
    QLineEdit* FileEdit;
    QPushButton* SaveButton;
    QObject* FWholeValueCopy = nullptr;
    QCheckBox* LogEveryCheck;
    QSpinBox* LogIntervalSpin;
    QTimer* FLogTimer;
    TContinuousLog FLog;
    bool FLogAsking = false; // the question before the first row is shown
    QLabel* HardwareLabel;
    QLabel* StateLabel;
    QLabel* CoeffLabel;
    QLabel* UserLabel;
    QLabel* StatusPanel; // the status bar's one panel
    QLabel* DataTimeLabel;
    QProgressBar* ProgressBar;
    TStaleMark FStale;
    // The line's counts since Start, kept by the Modbus master of the device.
    TLineCounters FLineCounters;
    TLinePanel* LinePanel;

    TCoeffDialog* CoeffDialog;
    TCalibrateDialog* CalibrateDialog;
    TReadADCDialog* ReadADCDialog;
    // The trend plot of the readings, shown by "График"; it collects every reading meanwhile.
    TTrendWindow* FTrend;
};
