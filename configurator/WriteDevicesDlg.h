#pragma once

// "Записать в несколько устройств...": the parameters being edited written into the devices of
// the device list that the operator ticks, one after another on a worker thread, each device's
// result in the table as it ends, and the report saved on request.

#include "configurator/ProvisionReport.h"
#include "configurator/WriteDevices.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TParamDocument;
class TWindowCalls;

class TWriteDevicesDialog : public QDialog {
    Q_OBJECT
public:
    // Where the field that holds a device's address is kept for the scheme: nullopt when none
    // was ever chosen, empty for "the address as the file has it".
    struct TAddressFieldMemory {
        std::function<std::optional<std::string>()> Load;
        std::function<void(const std::string&)> Save;
    };

    // `devicesText`: the plug-in's device list; every device is ticked at first.
    TWriteDevicesDialog(TParamDocument& document, const char* devicesText,
                        TAddressFieldMemory memory, QWidget* parent = nullptr);
    ~TWriteDevicesDialog() override; // stops after the device being written and waits for it

    // "Записать": one question for all the ticked devices, then the run begins; false when it
    // did not (nothing ticked, no address field chosen, the question declined, a refusal).
    bool Start();
    // "Стоп": no further device is begun.
    void Stop();
    bool Running() const { return FWorker.joinable(); }
    const std::vector<TProvisionRow>& Rows() const { return FRows; }
    // Writes the report of the rows so far; raises when the file cannot be written.
    void SaveReport(const QString& path) const;

protected:
    void reject() override;

private:
    void CreateControls();
    void AddRow(const TProvisionRow& row);
    void ShowStatus(const QString& text);
    void Finished(const std::string& error);
    void UpdateActions();
    void AskAndSaveReport();

    TParamDocument& FDocument;
    std::vector<TWriteTarget> FTargets;
    TAddressFieldMemory FMemory;
    std::vector<TProvisionRow> FRows;
    int FPlanned = 0;
    bool FCloseWhenDone = false;
    bool FDestroying = false;
    std::atomic<bool> FWorkerDone{true};
    TWindowCalls* FCalls;
    std::unique_ptr<TWriteDevicesRun> FRun;
    std::thread FWorker;

    QListWidget* DeviceListBox;
    QLabel* FileLabel;
    QComboBox* AddressFieldComboBox;
    QPushButton* StartButton;
    QPushButton* StopButton;
    QProgressBar* ProgressBar;
    QLabel* StatusLabel;
    QTableWidget* ResultsGrid;
    QPushButton* SaveReportButton;
    QPushButton* CloseButton;
};
