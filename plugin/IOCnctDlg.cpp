/*
 * Edits a list of device connections whose settings are kept as text, one string per entry in
 * FEntries. An edit makes a round trip: the control's signal reaches OnParamsChange, which reads
 * all parameter controls, rewrites the selected entry's string and shows that string again through
 * ShowSelected. FEntries owns both the list and the selection, and RefillList copies them to the
 * list box. Updating and FillingList mute the signals raised when the code itself writes to the
 * controls. COM names given to ports stay plans in FPlannedLinks until OK creates them.
 */
#include "plugin/IOCnctDlg.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "plugin/FindDevicesDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

// ShowParams looks a rate up here by its whole text, so the spelling must match the one kept in
// the settings; a rate outside the list leaves the box with nothing selected.
const char* const BaudRates[] = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                 "14400", "19200", "28800", "38400", "57600", "115200"};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns the widget it was given, with its type kept, so that a control can be created, named and
// stored in one expression.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// The starting value 1 lies inside both kinds of range used here, those from 0 and those from 1.
// It is set before ConnectParamsChange runs, so it counts as no edit.
QSpinBox* CreateSpinEdit(const char* name, int maximum, int minimum = 0) {
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(minimum, maximum);
    spin->setValue(1);
    return spin;
}

const int TextFieldLength = 15;
// Only compared with: OnParamsChange replaces this port by ModbusTCPPort when Modbus TCP is
// clicked. Nothing does the reverse, so going back to another protocol leaves 502 in place.
const int DefaultTCPPort = 10002;
const int ModbusTCPPort = 502;

QLineEdit* CreateEdit(const char* name, int length = TextFieldLength) {
    auto* edit = Named(new QLineEdit, name);
    edit->setMaxLength(length);
    return edit;
}

// Writes a text field unless the user is typing in it: the value read back is trimmed, and
// rewriting the field would eat a blank just typed and move the cursor to the end. The length
// limit holds for typing only, so a longer text from the device list file is shown whole and
// is not cut when another field is edited.
void ShowText(QLineEdit* edit, const std::string& text, QWidget* cause,
              int length = TextFieldLength) {
    QString shown = Q(text);
    if (edit == cause || edit->text() == shown)
        return;
    // The limit is set first because setText cuts to it. A name of 20 characters raises the limit
    // from 15 to 20, and a later one of 8 brings it back to 15.
    edit->setMaxLength(std::max<int>(length, shown.size()));
    edit->setText(shown);
}

// Not editable, so the current text is one of the items, or empty when the index is -1.
QComboBox* CreateDropDown(const char* name, const QStringList& items) {
    auto* combo = Named(new QComboBox, name);
    combo->setEditable(false);
    combo->addItems(items);
    return combo;
}

// Clears a flag however the scope ends.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : Flag(flag) { Flag = true; }
    // Writes false rather than the value found at the start, so two scopes on the same flag must
    // not be nested: the inner one would clear it while the outer still needs it.
    ~TFlagScope() { Flag = false; }
    // A copy would clear the flag at its own end, while the first scope is still running.
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& Flag;
};

} // namespace

// The controls must exist before ConnectParamsChange, which captures their pointers by value.
// Connecting last also keeps the starting values set during creation from being taken for edits.
TIOConnectionDialog::TIOConnectionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("IOConnectionDialog");
    setWindowTitle("Настройки");
    CreateControls();
    ConnectParamsChange();
    // The window then follows its layout's size hint and can't be resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Handlers run from Qt's event loop, which exceptions must not cross, so a std::exception ends
// here as a message box. Calls can nest: PortChosen sets the COM number, whose signal enters
// Guarded again, and an error there is shown by the inner call and does not reach the outer one.
template <class F> void TIOConnectionDialog::Guarded(F handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(),
                              QString::fromUtf8(e.what()));
    }
    // Reached after a failure too, because the handler may have changed the entries before it
    // threw.
    UpdateActions();
}

void TIOConnectionDialog::CreateControls() {
    auto* top = new QHBoxLayout;
    top->addWidget(CreateListPart());
    top->addWidget(CreateParamsPart(), 1);

    acOk = new QAction("ОК", this);
    OkButton = Named(new QPushButton(acOk->text()), "OkButton");
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, acOk, &QAction::trigger);
    connect(acOk, &QAction::triggered, this, [this] { Guarded([this] { acOkExecute(); }); });
    CancelButton = Named(new QPushButton("Отмена"), "CancelButton");
    // Cancelling only sets the result code. Edits were written to FEntries as they were made and
    // stay there, so the caller has to look at the result before using them.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(OkButton);
    bottom->addWidget(CancelButton);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(bottom);
}

QWidget* TIOConnectionDialog::CreateListPart() {
    auto* part = new QWidget;
    DeviceListBox = Named(new QListWidget, "DeviceListBox");
    DeviceListBox->setAccessibleName("Устройства");
    connect(DeviceListBox, &QListWidget::currentRowChanged, this,
            [this](int row) { DeviceListBoxClick(row); });

    // The action and button are references to the member pointers, so one call fills both. The
    // method pointer is captured by value because bind's parameters are gone by the time the
    // signal fires.
    auto bind = [this](QAction*& action, QPushButton*& button, const char* text, const char* name,
                       void (TIOConnectionDialog::*execute)()) {
        action = new QAction(text, this);
        button = Named(new QPushButton(text), name);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::triggered, this,
                [this, execute] { Guarded([&] { (this->*execute)(); }); });
    };
    bind(acAdd, AddButton, "Добавить", "AddButton", &TIOConnectionDialog::acAddExecute);
    bind(acRemove, RemoveButton, "Удалить", "RemoveButton", &TIOConnectionDialog::acRemoveExecute);
    bind(acUp, UpButton, "Вверх", "UpButton", &TIOConnectionDialog::acUpExecute);
    bind(acDown, DownButton, "Вниз", "DownButton", &TIOConnectionDialog::acDownExecute);
    bind(acFind, FindButton, "Найти устройства...", "FindButton",
         &TIOConnectionDialog::acFindExecute);

    auto* buttons = new QGridLayout;
    buttons->addWidget(AddButton, 0, 0);
    buttons->addWidget(RemoveButton, 0, 1);
    buttons->addWidget(UpButton, 1, 0);
    buttons->addWidget(DownButton, 1, 1);
    buttons->addWidget(FindButton, 2, 0, 1, 2);
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DeviceListBox);
    layout->addLayout(buttons);
    return part;
}

QWidget* TIOConnectionDialog::CreateParamsPart() {
    ParamsPanel = Named(new QWidget, "ParamsPanel");
    NameEdit = CreateEdit("NameEdit");
    AddressRxSpinEdit = CreateSpinEdit("AddressRxSpinEdit", 65535);
    auto* identity = new QFormLayout;
    identity->addRow("Имя:", NameEdit);
    identity->addRow("Адрес:", AddressRxSpinEdit);

    auto* upper = new QHBoxLayout;
    upper->addLayout(identity, 1);
    // The protocol buttons are put under ParamsPanel too, so ShowSelected enables and disables
    // them together with the other parameters.
    upper->addWidget(CreateProtocolGroup());
    auto* layout = new QVBoxLayout(ParamsPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(upper);
    layout->addWidget(CreateConnectionGroup());
    layout->addStretch();
    return ParamsPanel;
}

// The two radio buttons stand beside the panels, not inside them: disabling the children of the
// unused panel leaves the button that switches back usable. Having the same parent makes them
// exclude each other.
QGroupBox* TIOConnectionDialog::CreateConnectionGroup() {
    ConnectionGroupBox = Named(new QGroupBox("Параметры соединения"), "ConnectionGroupBox");
    SerialRadioButton = Named(new QRadioButton("Последовательный порт"), "SerialRadioButton");
    SerialPanel = Named(new QWidget, "SerialPanel");
    // The same range as the plain COM items added by FillPortList, so once the port box is filled
    // each number here has an item to match.
    SerialComNumberSpinEdit = CreateSpinEdit("SerialComNumberSpinEdit", 255, 1);
    SerialPortComboBox = CreateDropDown("SerialPortComboBox", {});
    SerialPortComboBox->setAccessibleName("Порт");
    QStringList rates;
    for (const char* rate : BaudRates)
        rates << rate;
    SerialBaudRateComboBox = CreateDropDown("SerialBaudRateComboBox", rates);
    SerialBaudRateComboBox->setCurrentText("57600");
    // Byte size, parity and stop bits are exchanged with TConnectionParams as item indexes, not
    // texts. The order of the items therefore carries meaning: "Чет" is parity index 2, and
    // inserting an item before it would change what existing settings show.
    SerialByteSizeComboBox = CreateDropDown("SerialByteSizeComboBox", {"7", "8"});
    SerialParityComboBox =
        CreateDropDown("SerialParityComboBox", {"Нет", "Нечет", "Чет", "Маркер", "Пробел"});
    SerialStopBitsComboBox = CreateDropDown("SerialStopBitsComboBox", {"1", "1,5", "2"});
    auto* serial = new QFormLayout(SerialPanel);
    serial->addRow("Имя:  COM", SerialComNumberSpinEdit);
    serial->addRow("Порт:", SerialPortComboBox);
    serial->addRow("Скорость:", SerialBaudRateComboBox);
    serial->addRow("Байт:", SerialByteSizeComboBox);
    serial->addRow("Четность:", SerialParityComboBox);
    serial->addRow("Стоп бит:", SerialStopBitsComboBox);
    RS485CheckBox = Named(new QCheckBox("RS-485 (управление направлением)"), "RS485CheckBox");
    RS485CheckBox->setAccessibleName(RS485CheckBox->text());
    RS485CheckBox->setToolTip("Порт переводится в режим RS-485 драйвера: направление "
                              "приёмопередатчика переключает линия RTS");
    serial->addRow(RS485CheckBox);
    SerialEchoCheckBox =
        Named(new QCheckBox("Эхо передачи (полудуплексный RS-485)"), "SerialEchoCheckBox");
    SerialEchoCheckBox->setAccessibleName(SerialEchoCheckBox->text());
    serial->addRow(SerialEchoCheckBox);

    TCPRadioButton = Named(new QRadioButton("TCP соединение"), "TCPRadioButton");
    TCPPanel = Named(new QWidget, "TCPPanel");
    // Host names and IPv6 addresses as well as dotted IPv4 ones.
    IPEdit = CreateEdit("IPEdit", MaxHostLength);
    PortRxSpinEdit = CreateSpinEdit("PortRxSpinEdit", 65535);
    auto* tcp = new QFormLayout(TCPPanel);
    tcp->addRow("IP адрес:", IPEdit);
    tcp->addRow("Порт:", PortRxSpinEdit);

    auto* layout = new QVBoxLayout(ConnectionGroupBox);
    layout->addWidget(SerialRadioButton);
    layout->addWidget(SerialPanel);
    layout->addWidget(TCPRadioButton);
    layout->addWidget(TCPPanel);
    return ConnectionGroupBox;
}

// These buttons have a parent of their own, so choosing a protocol does not uncheck the serial or
// TCP button.
QGroupBox* TIOConnectionDialog::CreateProtocolGroup() {
    GroupBox1 = Named(new QGroupBox("Протокол"), "GroupBox1");
    RTURadioButton = Named(new QRadioButton("Modbus RTU"), "RTURadioButton");
    ASCIIRadioButton = Named(new QRadioButton("Modbus ASCII"), "ASCIIRadioButton");
    FTRadioButton = Named(new QRadioButton("FT1.2"), "FTRadioButton");
    ModbusTCPRadioButton = Named(new QRadioButton("Modbus TCP"), "ModbusTCPRadioButton");
    auto* layout = new QVBoxLayout(GroupBox1);
    layout->addWidget(RTURadioButton);
    layout->addWidget(ASCIIRadioButton);
    layout->addWidget(FTRadioButton);
    layout->addWidget(ModbusTCPRadioButton);
    return GroupBox1;
}

void TIOConnectionDialog::ConnectParamsChange() {
    // Each handler remembers its own control as the cause. ShowParams uses that to leave the text
    // field or spin box being typed in untouched.
    auto change = [this](QWidget* cause) {
        return [this, cause] { Guarded([&] { OnParamsChange(cause); }); };
    };
    connect(NameEdit, &QLineEdit::textChanged, this, change(NameEdit));
    connect(IPEdit, &QLineEdit::textChanged, this, change(IPEdit));
    for (QSpinBox* spin : {AddressRxSpinEdit, SerialComNumberSpinEdit, PortRxSpinEdit})
        connect(spin, &QSpinBox::valueChanged, this, change(spin));
    // The activated signal comes from the user's choice only, so ShowPortOf can move the box
    // without starting PortChosen.
    connect(SerialPortComboBox, &QComboBox::activated, this,
            [this](int index) { Guarded([&] { PortChosen(index); }); });
    // Not muted by Updating, on purpose of the data flow: the port box has to follow the number
    // when another device is shown as well as when the user edits it.
    connect(SerialComNumberSpinEdit, &QSpinBox::valueChanged, this,
            [this](int n) { ShowPortOf(n); });
    for (QComboBox* combo : {SerialBaudRateComboBox, SerialByteSizeComboBox, SerialParityComboBox,
                             SerialStopBitsComboBox})
        connect(combo, &QComboBox::currentIndexChanged, this, change(combo));
    // Radio buttons and check boxes report clicked, which setChecked does not emit. The text, spin
    // and drop-down signals above also fire on the code's own writes and rely on Updating to be
    // ignored.
    for (QRadioButton* radio : {SerialRadioButton, TCPRadioButton, RTURadioButton, ASCIIRadioButton,
                                FTRadioButton, ModbusTCPRadioButton})
        connect(radio, &QRadioButton::clicked, this, change(radio));
    connect(RS485CheckBox, &QCheckBox::clicked, this, change(RS485CheckBox));
    connect(SerialEchoCheckBox, &QCheckBox::clicked, this, change(SerialEchoCheckBox));
}

// Each item holds its COM number as user data, 0 for a port without one, and a listed port also
// holds its device name one role further. Listed ports go in before the plain names because
// ShowPortOf takes the first item with a matching number.
void TIOConnectionDialog::FillPortList() {
    SerialPortComboBox->clear();
    for (TPortName port : ListPorts(PortFolders)) {
        // A port given a COM name in this dialog is shown under it before the link exists.
        if (!port.ComNumber)
            for (const auto& [n, device] : FPlannedLinks)
                if (device == port.Name)
                    port = {"COM" + std::to_string(n), port.Name, n};
        SerialPortComboBox->addItem(Q(PortCaption(port)), port.ComNumber);
        SerialPortComboBox->setItemData(SerialPortComboBox->count() - 1, Q(port.Name),
                                        Qt::UserRole + 1);
    }
    // These items carry no device name; PortChosen asks for one only when the number is 0.
    for (int n = 1; n <= 255; ++n)
        SerialPortComboBox->addItem(QString("COM%1").arg(n), n);
    // Clearing the box lost its selection, which is restored from the spin box, the control that
    // holds the number.
    ShowPortOf(SerialComNumberSpinEdit->value());
}

// A port that has a COM number just passes it on. For one with 0, a number is planned and
// remembered, and the list is refilled so that the port appears under its planned name.
void TIOConnectionDialog::PortChosen(int index) {
    int n = SerialPortComboBox->itemData(index).toInt();
    if (n == 0) {
        std::string device =
            SerialPortComboBox->itemData(index, Qt::UserRole + 1).toString().toStdString();
        // Planned numbers have no link in the port folder yet, so they are handed over explicitly;
        // otherwise two ports could be given the same one.
        std::set<int> reserved;
        for (const auto& [planned, other] : FPlannedLinks)
            reserved.insert(planned);
        n = PlanComNumber(PortFolders, device, reserved);
        FPlannedLinks[n] = device;
        // Rebuilds the items, after which index may point at a different one. Only n is used from
        // here on.
        FillPortList();
    }
    // The change signal of the spin box is what writes the number into the selected entry, by way
    // of OnParamsChange.
    SerialComNumberSpinEdit->setValue(n);
    // Needed when the number did not change, since setValue then emits nothing. With COM5 already
    // set, picking the plain "COM5" item moves the box back to the first item numbered 5, which is
    // the existing port if there is one.
    ShowPortOf(n);
}

// The COM names chosen in the dialog are made only now, and only those a device still uses:
// a cancelled dialog leaves the port folder as it was.
void TIOConnectionDialog::acOkExecute() {
    // Checked before any link is made. The exception is shown by Guarded and skips accept, so the
    // dialog stays open for a correction.
    const std::string badHost = HostAddressError(FEntries);
    if (!badHost.empty())
        throw Exception(badHost);
    // Numbers of the serial entries only; a COM number left over in a TCP entry keeps no plan
    // alive. With plans for 3 and 7 and one serial entry on 3, just COM3 is made.
    std::set<int> used;
    for (int i = 0; i < FEntries.Count(); ++i) {
        const std::string& settings = FEntries.Entry(i).Settings;
        if (GetParamValue(settings, "ioType") == "iotSerial")
            used.insert(std::atoi(GetParamValue(settings, "SerialComNumber").c_str()));
    }
    for (const auto& [n, device] : FPlannedLinks)
        if (used.count(n))
            MakeComLink(PortFolders, n, device);
    // An exception from the loop above passes by this line and accept, which leaves the dialog
    // open with its plans kept.
    FPlannedLinks.clear();
    accept();
}

// The first item that opens as COMn: a port that exists when one does, else the plain name.
void TIOConnectionDialog::ShowPortOf(int comNumber) {
    // With no match findData gives -1, which leaves the box blank, as happens while it is still
    // unfilled.
    SerialPortComboBox->setCurrentIndex(SerialPortComboBox->findData(comNumber));
}

void TIOConnectionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can come more than once in a window's life; the flag lets the placing and
    // FormShow run at the first one only.
    if (!Shown) {
        Shown = true;
        // Without a parent there is no window to be centred over, so the screen is used. On a free
        // area of 1920 by 1040 at the origin, a 600 by 400 dialog goes to (959, 519) - (299, 199)
        // = (660, 320).
        if (!parentWidget() && screen())
            move(screen()->availableGeometry().center() - rect().center());
        Guarded([this] { FormShow(); });
    }
}

void TIOConnectionDialog::FormShow() {
    // The ports come first so that ShowSelected, on setting the COM number, finds items for the
    // port box to select.
    FillPortList();
    // A selection made by the caller is kept; the first entry is taken only when there is none.
    if (FEntries.Count() > 0 && !FEntries.HasSelection())
        FEntries.Select(0);
    RefillList();
    ShowSelected(nullptr);
    ReportMissingKeys();
}

void TIOConnectionDialog::DeviceListBoxClick(int row) {
    // Clearing and refilling the list box also changes its current row. Without this check those
    // passing rows would overwrite the selection in FEntries that RefillList is about to restore.
    if (FillingList)
        return;
    FEntries.Select(row);
    Guarded([this] {
        ShowSelected(nullptr);
        ReportMissingKeys();
    });
}

void TIOConnectionDialog::ReportMissingKeys() {
    if (!FEntries.HasSelection())
        return;
    const TDeviceEntries::TEntry& entry = FEntries.Entry(FEntries.Selected());
    // In the test below the insert stands last, so a line is remembered only when its warning is
    // really shown. The memory is keyed by the settings text, so two devices with identical lines
    // give one warning.
    const std::string text = MissingKeysWarning(entry.Caption, MissingKeys(entry.Settings));
    // An empty line has nothing to lack; a device is told about once.
    if (entry.Settings.empty() || text.empty() || !FReported.insert(entry.Settings).second)
        return;
    QMessageBox::warning(this, windowTitle(), Q(text));
}

void TIOConnectionDialog::RefillList() {
    TFlagScope filling(FillingList);
    DeviceListBox->clear();
    for (int i = 0; i < FEntries.Count(); ++i)
        DeviceListBox->addItem(Q(FEntries.Entry(i).Caption));
    // Done while the flag is still set, so DeviceListBoxClick does not answer. Callers that need
    // the parameter controls renewed call ShowSelected themselves.
    DeviceListBox->setCurrentRow(FEntries.Selected());
}

// The search goes through all levels below the parent but leaves the parent itself as it is. A
// call on an outer panel thus undoes earlier calls on the panels inside it.
void TIOConnectionDialog::EnableChildren(QWidget* parent, bool enabled) {
    for (QWidget* child : parent->findChildren<QWidget*>())
        child->setEnabled(enabled);
}

void TIOConnectionDialog::ShowSelected(QWidget* cause) {
    TFlagScope updating(Updating);
    // Enables everything first; ShowParams then disables the serial or TCP side and, for a serial
    // device, Modbus TCP. In the opposite order the unused side would end up enabled.
    EnableChildren(ParamsPanel, FEntries.HasSelection());
    if (!FEntries.HasSelection())
        return;
    // The device's own values, missing ones at a new device's: nothing of the device shown
    // before stays in the controls.
    const std::string settings = WithShownDefaults(FEntries.Entry(FEntries.Selected()).Settings);
    TConnectionParams params;
    // Fills the parameters with a new device's values first, so there is something sound to show
    // if reading the entry's own line fails.
    ReadConnectionParams(NewDeviceSettings(""), params);
    try {
        ReadConnectionParams(settings, params);
    } catch (...) {
        // Shows what was read up to the error over the new device's values, then passes the error
        // on to Guarded for its message box.
        ShowParams(params, cause);
        throw;
    }
    ShowParams(params, cause);
}

TConnectionParams TIOConnectionDialog::ControlParams() const {
    TConnectionParams p;
    // Read before the protocol, which depends on it. When a Modbus TCP device is switched to
    // serial, its protocol button is still checked at this moment; the last case then yields
    // dpRTU, and ShowParams moves the check mark to match.
    p.Serial = SerialRadioButton->isChecked();
    p.Name = NameEdit->text().toStdString();
    p.ComNumber = SerialComNumberSpinEdit->value();
    p.BaudRate = SerialBaudRateComboBox->currentText().toStdString();
    p.IP = IPEdit->text().toStdString();
    p.Port = PortRxSpinEdit->value();
    p.Address = AddressRxSpinEdit->value();
    // Modbus TCP is no choice for a serial device.
    p.Protocol = FTRadioButton->isChecked()                       ? dpFT12
                 : ASCIIRadioButton->isChecked()                  ? dpASCII
                 : ModbusTCPRadioButton->isChecked() && !p.Serial ? dpModbusTCP
                                                                  : dpRTU;
    p.ByteSizeIndex = SerialByteSizeComboBox->currentIndex();
    p.ParityIndex = SerialParityComboBox->currentIndex();
    p.StopBitsIndex = SerialStopBitsComboBox->currentIndex();
    p.RS485 = RS485CheckBox->isChecked();
    p.Echo = SerialEchoCheckBox->isChecked();
    return p;
}

void TIOConnectionDialog::ShowParams(const TConnectionParams& p, QWidget* cause) {
    (p.Serial ? SerialRadioButton : TCPRadioButton)->setChecked(true);
    // Exactly one of the two panels is left with enabled children.
    EnableChildren(SerialPanel, p.Serial);
    EnableChildren(TCPPanel, !p.Serial);
    ShowText(NameEdit, p.Name, cause);
    // Rewriting the number box in which the user is typing would disturb the entry, so the cause
    // is skipped, as it is for the other two number boxes below.
    if (cause != SerialComNumberSpinEdit)
        SerialComNumberSpinEdit->setValue(p.ComNumber);
    SerialBaudRateComboBox->setCurrentIndex(SerialBaudRateComboBox->findText(Q(p.BaudRate)));
    ShowText(IPEdit, p.IP, cause, MaxHostLength);
    if (cause != PortRxSpinEdit)
        PortRxSpinEdit->setValue(p.Port);
    if (cause != AddressRxSpinEdit)
        AddressRxSpinEdit->setValue(p.Address);
    (p.Protocol == dpFT12        ? FTRadioButton
     : p.Protocol == dpASCII     ? ASCIIRadioButton
     : p.Protocol == dpModbusTCP ? ModbusTCPRadioButton
                                 : RTURadioButton)
        ->setChecked(true);
    // Set on each pass, because ShowSelected has just enabled all controls of the panel, this one
    // included.
    ModbusTCPRadioButton->setEnabled(!p.Serial);
    RS485CheckBox->setChecked(p.RS485);
    SerialByteSizeComboBox->setCurrentIndex(p.ByteSizeIndex);
    SerialParityComboBox->setCurrentIndex(p.ParityIndex);
    SerialStopBitsComboBox->setCurrentIndex(p.StopBitsIndex);
    SerialEchoCheckBox->setChecked(p.Echo);
}

void TIOConnectionDialog::OnParamsChange(QWidget* cause) {
    // Besides the code's own writes, changes are dropped when there is no entry to receive them.
    if (Updating || !FEntries.HasSelection())
        return;
    // A reference into the entry itself. It is read to build the new line before UpdateSelected
    // replaces that line, and must not be used afterwards.
    const std::string& old = FEntries.Entry(FEntries.Selected()).Settings;
    TConnectionParams params = ControlParams();
    // A Modbus TCP device listens on 502; the port of RTU over TCP gives way to it, a port the
    // user typed stays.
    if (cause == ModbusTCPRadioButton && params.Protocol == dpModbusTCP &&
        params.Port == DefaultTCPPort)
        params.Port = ModbusTCPPort;
    FEntries.UpdateSelected(WriteConnectionParams(old, params), params.Name);
    // Changing the one item's text keeps the row and raises no row change, unlike refilling the
    // list.
    DeviceListBox->item(FEntries.Selected())->setText(Q(params.Name));
    // Shows the stored result again, which brings dependent controls in line: the enabled panel,
    // the protocol and a replaced port.
    ShowSelected(cause);
}

void TIOConnectionDialog::acAddExecute() {
    FEntries.Add(NewNameFormat);
    RefillList();
    // Needed because RefillList mutes the row signal that would otherwise show the new entry.
    ShowSelected(nullptr);
}

// The devices found on the selected device's line join the list after it, each named as a new
// device is.
void TIOConnectionDialog::acFindExecute() {
    // There is no check for a selection here; UpdateActions keeps the action disabled while
    // nothing is selected.
    const std::string line = FEntries.Entry(FEntries.Selected()).Settings;
    TFindDevicesDialog find(line, this);
    if (find.exec() != QDialog::Accepted)
        return;
    // The count is taken once, before the first Add: with 3 devices in the list the numbering of
    // the found ones starts from 4.
    for (const std::string& settings : find.ChosenSettings(NewNameFormat, FEntries.Count() + 1)) {
        FEntries.Add(NewNameFormat);
        // Writes to the selected entry, so it counts on Add having selected the one it just made.
        FEntries.UpdateSelected(settings, GetParamValue(settings, "Name"));
    }
    RefillList();
    ShowSelected(nullptr);
}

void TIOConnectionDialog::acRemoveExecute() {
    FEntries.Remove();
    RefillList();
    ShowSelected(nullptr);
}

void TIOConnectionDialog::acUpExecute() {
    // The parameter controls are not shown again, which counts on the moved entry staying the
    // selected one. The same holds for moving down.
    FEntries.MoveUp();
    RefillList();
}

void TIOConnectionDialog::acDownExecute() {
    FEntries.MoveDown();
    RefillList();
}

// Called from Guarded alone, so it follows each handler run there, including row changes and edits
// of parameters. FEntries decides what is possible.
void TIOConnectionDialog::UpdateActions() {
    acRemove->setEnabled(FEntries.CanRemove());
    acUp->setEnabled(FEntries.CanMoveUp());
    acDown->setEnabled(FEntries.CanMoveDown());
    acFind->setEnabled(FEntries.HasSelection());
    acOk->setEnabled(FEntries.CanConfirm());
    // The buttons are plain push buttons that trigger their actions but don't follow their enabled
    // state, so it is copied by hand.
    AddButton->setEnabled(acAdd->isEnabled());
    RemoveButton->setEnabled(acRemove->isEnabled());
    UpButton->setEnabled(acUp->isEnabled());
    DownButton->setEnabled(acDown->isEnabled());
    FindButton->setEnabled(acFind->isEnabled());
    OkButton->setEnabled(acOk->isEnabled());
}
