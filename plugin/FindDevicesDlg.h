#pragma once

// "Найти устройства": the devices on the line of the device chosen in the connection dialog,
// found by address, speed and framing; the ones the operator ticks go into the device list.

#include "plugin/DeviceSearch.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

class TFindDevicesDialog : public QDialog {
    Q_OBJECT
public:
    // lineSettings: the settings string of the device whose port or host is searched.
    explicit TFindDevicesDialog(const std::string& lineSettings, QWidget* parent = nullptr);
    ~TFindDevicesDialog() override;

    // The settings strings of the devices ticked, each named by its modification and address,
    // or where that cannot be by namePattern and its number.
    std::vector<std::string> ChosenSettings(const std::string& namePattern, int firstNumber) const;

    void StartSearch();
    void StopSearch();
    bool Searching() const { return FSearch && FSearch->State().Running; }

protected:
    void reject() override;

private:
    void CreateControls();
    void ShowProgress();
    void UpdateActions();

    std::string FLineSettings;
    std::unique_ptr<TDeviceSearch> FSearch;
    std::vector<TFoundDevice> FFound;
    QTimer* FProgressTimer;
    QLineEdit* BaudRatesEdit;
    QLineEdit* AddressesEdit;
    QComboBox* FramingComboBox;
    QLineEdit* ProbeTimeoutEdit; // empty: derived from the line
    QPushButton* SearchButton;
    QPushButton* StopButton;
    QProgressBar* ProgressBar;
    QLabel* StatusLabel;
    QListWidget* FoundListBox;
    QPushButton* AddButton;
    QPushButton* CancelButton;
};
