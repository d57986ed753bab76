#pragma once

#include "io/PortList.h"
#include "plugin/DeviceList.h"

#include <QDialog>

#include <map>
#include <set>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The device list dialog: add, remove, order and edit the user's devices. The caller fills
// Entries() and NewNameFormat, runs exec() and on Accepted reads Entries() back.
class TIOConnectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit TIOConnectionDialog(QWidget* parent = nullptr);

    TDeviceEntries& Entries() { return FEntries; }
    // The name of a new device: "%d" takes the number of devices + 1.
    std::string NewNameFormat;
    // Where the port picker finds the ports; it lists them afresh each time the dialog shows.
    TPortFolders PortFolders = SystemPortFolders();

    // Fills the parameter controls from the selected entry; a control named as the cause is
    // left as it is, so that typing in it is not disturbed.
    void ShowSelected(QWidget* cause);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateListPart();
    QWidget* CreateParamsPart();
    QGroupBox* CreateConnectionGroup();
    QGroupBox* CreateProtocolGroup();
    void ConnectParamsChange();

    void FormShow();
    void DeviceListBoxClick(int row);
    // Says once per device which keys its line lacks (shown at their defaults).
    void ReportMissingKeys();
    void OnParamsChange(QWidget* cause);
    void acAddExecute();
    void acRemoveExecute();
    void acUpExecute();
    void acDownExecute();
    void acFindExecute();
    void acOkExecute();
    void UpdateActions();

    void RefillList();
    // The port picker: the ports that exist, then COM1 to COM255; choosing one sets the COM
    // number, and a device without a COM name gets one.
    void FillPortList();
    void PortChosen(int index);
    void ShowPortOf(int comNumber);
    TConnectionParams ControlParams() const;
    void ShowParams(const TConnectionParams& params, QWidget* cause);
    void EnableChildren(QWidget* parent, bool enabled);
    // Runs a handler and shows its error in the standard error box.
    template <class F> void Guarded(F handler);

    TDeviceEntries FEntries;
    bool Updating = false;
    bool FillingList = false;
    bool Shown = false;
    std::set<std::string> FReported;
    // COM names given to ports in this dialog, made on OK: number, device.
    std::map<int, std::string> FPlannedLinks;

    QListWidget* DeviceListBox;
    QAction* acAdd;
    QAction* acRemove;
    QAction* acUp;
    QAction* acDown;
    QAction* acFind;
    QAction* acOk;
    QPushButton* AddButton;
    QPushButton* RemoveButton;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QPushButton* FindButton;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QWidget* ParamsPanel;
    QLineEdit* NameEdit;
    QSpinBox* AddressRxSpinEdit;
    QGroupBox* ConnectionGroupBox;
    QRadioButton* SerialRadioButton;
    QWidget* SerialPanel;
    QSpinBox* SerialComNumberSpinEdit;
    QComboBox* SerialPortComboBox;
    QComboBox* SerialBaudRateComboBox;
    QComboBox* SerialByteSizeComboBox;
    QComboBox* SerialParityComboBox;
    QComboBox* SerialStopBitsComboBox;
    QCheckBox* SerialEchoCheckBox; // the line's local echo: "Echo"
    QRadioButton* TCPRadioButton;
    QWidget* TCPPanel;
    QLineEdit* IPEdit;
    QSpinBox* PortRxSpinEdit;
    QGroupBox* GroupBox1;
    QRadioButton* RTURadioButton;
    QRadioButton* ASCIIRadioButton;
    QRadioButton* FTRadioButton;
    QRadioButton* ModbusTCPRadioButton; // offered for a TCP device only
    QCheckBox* RS485CheckBox;
};
