/*
 * Lets the operator scan a line for devices and pick among those found. StartSearch turns the
 * input fields into a scan plan for a TDeviceSearch, which works on its own thread and never
 * touches the widgets. A timer calls ShowProgress, which copies the search's state and appends new
 * devices to FFound and the list box in step, so that row i of one is entry i of the other.
 * UpdateActions derives what is enabled from the search state and the ticks, and ChosenSettings
 * reads the ticked rows back through that shared index.
 */
#include "plugin/FindDevicesDlg.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "plugin/DeviceList.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The longest probe time-out the operator may set, in milliseconds.
constexpr int MaxProbeTimeout = 10000;

// An empty text leaves the time-out to the line (0); otherwise a whole number of milliseconds.
int ProbeTimeoutText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value < 1 || value > MaxProbeTimeout)
        throw Exception(Format("Неверное время ожидания ответа: %s. Допустимо от 1 до %d мс",
                               trimmed.toStdString().c_str(), MaxProbeTimeout));
    return value;
}

} // namespace

TFindDevicesDialog::TFindDevicesDialog(const std::string& lineSettings, QWidget* parent)
    : QDialog(parent), FLineSettings(lineSettings) {
    setWindowTitle("Найти устройства");
    setAccessibleName("Найти устройства");
    // The controls must exist before UpdateActions, which reads and sets them. The timer stays
    // idle until a search starts.
    CreateControls();
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(100);
    connect(FProgressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
    UpdateActions();
}

// Destroying FSearch stops a scan under way and joins its thread, so this may block until that
// thread ends.
TFindDevicesDialog::~TFindDevicesDialog() = default;

void TFindDevicesDialog::CreateControls() {
    const bool serial = IsSerialLine(FLineSettings);
    // The line's own speed is offered first, with 57600 standing in when the settings have none.
    std::string baud = GetParamValue(FLineSettings, "SerialBaudRate");
    BaudRatesEdit = new QLineEdit(Q(baud.empty() ? "57600" : baud));
    BaudRatesEdit->setAccessibleName("Скорости:");
    BaudRatesEdit->setToolTip("Скорости через запятую: 9600,19200,57600");
    BaudRatesEdit->setEnabled(serial);
    AddressesEdit = new QLineEdit("1-247");
    AddressesEdit->setAccessibleName("Адреса:");
    AddressesEdit->setToolTip("Адреса и диапазоны через запятую: 1-10,250");
    FramingComboBox = new QComboBox;
    FramingComboBox->addItems({"RTU", "ASCII", "RTU и ASCII"});
    FramingComboBox->setAccessibleName("Протокол:");
    // Empty: each probe waits as long as the line needs for its reply at the speed tried, with
    // the longest answer delay a transducer may have.
    ProbeTimeoutEdit = new QLineEdit;
    ProbeTimeoutEdit->setAccessibleName("Ожидание ответа, мс:");
    ProbeTimeoutEdit->setPlaceholderText("по скорости линии");
    ProbeTimeoutEdit->setToolTip("Пусто: время передачи ответа на проверяемой скорости, "
                                 "наибольшая задержка ответа устройства и запас");
    auto* form = new QFormLayout;
    form->addRow("&Скорости:", BaudRatesEdit);
    form->addRow("&Адреса:", AddressesEdit);
    form->addRow("&Протокол:", FramingComboBox);
    form->addRow("&Ожидание ответа, мс:", ProbeTimeoutEdit);

    SearchButton = new QPushButton("&Найти");
    SearchButton->setAccessibleName("Найти");
    StopButton = new QPushButton("С&топ");
    StopButton->setAccessibleName("Стоп");
    connect(SearchButton, &QPushButton::clicked, this, [this] { StartSearch(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { StopSearch(); });
    ProgressBar = new QProgressBar;
    ProgressBar->setAccessibleName("Ход поиска");
    ProgressBar->setValue(0);
    auto* run = new QHBoxLayout;
    run->addWidget(SearchButton);
    run->addWidget(StopButton);
    run->addWidget(ProgressBar, 1);

    StatusLabel = new QLabel;
    StatusLabel->setAccessibleDescription("Состояние поиска"); // named by the text it shows
    auto* foundLabel = new QLabel("Найденные &устройства:");
    FoundListBox = new QListWidget;
    FoundListBox->setAccessibleName("Найденные устройства:");
    foundLabel->setBuddy(FoundListBox);
    // Fires on the operator's ticks and also while ShowProgress sets up a new row, so the handler
    // must not change the items.
    connect(FoundListBox, &QListWidget::itemChanged, this, [this] { UpdateActions(); });

    AddButton = new QPushButton("&Добавить");
    AddButton->setAccessibleName("Добавить");
    CancelButton = new QPushButton("От&мена");
    CancelButton->setAccessibleName("Отмена");
    // Stopping does not wait for the thread. The rows and FFound stay in place, so ChosenSettings
    // can still be called after the dialog has closed.
    connect(AddButton, &QPushButton::clicked, this, [this] {
        StopSearch();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AddButton);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(run);
    layout->addWidget(StatusLabel);
    layout->addWidget(foundLabel);
    layout->addWidget(FoundListBox, 1);
    layout->addLayout(buttons);
    resize(520, 420);
}

void TFindDevicesDialog::StartSearch() {
    TScanPlan plan;
    // All fields are parsed before the earlier search is dropped, so a typing error leaves the
    // previous results on show.
    try {
        // The field is disabled for a line that is not serial; the plan's speeds are then replaced
        // by TDeviceSearch with the single entry 0.
        if (BaudRatesEdit->isEnabled())
            plan.BaudRates = ParseBaudList(BaudRatesEdit->text().toStdString());
        plan.Addresses = ParseAddressList(AddressesEdit->text().toStdString());
        plan.ProbeTimeout = ProbeTimeoutText(ProbeTimeoutEdit->text());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(e.what()));
        return;
    }
    const int framing = FramingComboBox->currentIndex();
    // For a Modbus TCP line this choice has no effect, as TDeviceSearch puts mmTCP in its place.
    plan.Framings = framing == 0   ? std::vector<TModbusFraming>{mmRTU}
                    : framing == 1 ? std::vector<TModbusFraming>{mmASCII}
                                   : std::vector<TModbusFraming>{mmRTU, mmASCII};
    FSearch.reset(); // waits for an earlier search's thread
    // Both are emptied together, because rows and entries are matched by index.
    FFound.clear();
    FoundListBox->clear();
    FSearch = std::make_unique<TDeviceSearch>(FLineSettings, plan);
    FSearch->Start();
    StatusLabel->setText("Поиск...");
    FProgressTimer->start();
    // Shown at once, so that the buttons switch over without waiting for the first timer tick.
    ShowProgress();
}

void TFindDevicesDialog::StopSearch() {
    // Only a request: the search counts as running until its thread has finished, and the timer
    // goes on to show that end. Without a search it does nothing.
    if (FSearch)
        FSearch->Stop();
}

// Esc and closing the window come through here as well as the cancel button, so each of them ends
// the scan.
void TFindDevicesDialog::reject() {
    StopSearch();
    QDialog::reject();
}

void TFindDevicesDialog::ShowProgress() {
    if (!FSearch)
        return;
    // One copy taken under the search's lock, so the counts, the devices and the running flag
    // belong to the same moment.
    const TDeviceSearch::TState state = FSearch->State();
    // The total is speeds times framings times addresses: 3 speeds, 2 framings and 247 addresses
    // make 1482 steps. At least 1 is set because a range of 0 to 0 turns the bar into a busy
    // indicator.
    ProgressBar->setMaximum(std::max(state.Total, 1));
    ProgressBar->setValue(state.Done);
    // FFound's size tells how many devices are already listed: with 2 listed and 5 found, entries
    // 2 to 4 are added. Existing rows are not touched, so a tick the operator removed stays
    // removed.
    for (size_t i = FFound.size(); i < state.Found.size(); ++i) {
        FFound.push_back(state.Found[i]);
        auto* item = new QListWidgetItem(Q(FoundDeviceCaption(state.Found[i])), FoundListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // Checked after the new rows are added, so devices found just before the end are listed before
    // the timer stops. An error takes the place of the count, but the devices found until then
    // remain.
    if (!state.Running) {
        FProgressTimer->stop();
        StatusLabel->setText(state.Error.empty()
                                 ? QString("Найдено устройств: %1").arg(state.Found.size())
                                 : Q(state.Error));
    }
    UpdateActions();
}

void TFindDevicesDialog::UpdateActions() {
    const bool running = Searching();
    SearchButton->setEnabled(!running);
    StopButton->setEnabled(running);
    // The serial condition is repeated here, otherwise the end of a search would open the speeds
    // for a TCP line.
    BaudRatesEdit->setEnabled(!running && IsSerialLine(FLineSettings));
    AddressesEdit->setEnabled(!running);
    FramingComboBox->setEnabled(!running);
    ProbeTimeoutEdit->setEnabled(!running);
    bool ticked = false;
    for (int i = 0; i < FoundListBox->count(); ++i)
        ticked = ticked || FoundListBox->item(i)->checkState() == Qt::Checked;
    // Depends on the ticks alone, so devices can be added while the scan is still going.
    AddButton->setEnabled(ticked);
}

std::vector<std::string> TFindDevicesDialog::ChosenSettings(const std::string& namePattern,
                                                            int firstNumber) const {
    std::vector<std::string> chosen;
    // The number passed on grows with the devices chosen, not with the rows: with firstNumber 3
    // and rows 0 and 2 ticked, their fallback names get 3 and 4. A device named by its
    // modification uses up its number too.
    for (int i = 0; i < FoundListBox->count() && i < static_cast<int>(FFound.size()); ++i)
        if (FoundListBox->item(i)->checkState() == Qt::Checked)
            chosen.push_back(FoundDeviceSettings(
                FLineSettings, FFound[i],
                FoundDeviceName(
                    FFound[i],
                    FormatDeviceName(namePattern, firstNumber + static_cast<int>(chosen.size())))));
    return chosen;
}
