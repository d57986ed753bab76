/*
 * Builds the metrology main window and runs the polling of the device behind it. Start creates the
 * device and a thread that posts readings, status texts and failures back through FCalls; each
 * post carries the number of its polling, and the handlers drop it once FPolling has moved on.
 * Good readings go to the fields, the trend and the stale mark, and the log rows are taken from
 * the text in the fields, not from the record. Stop ends the thread before it destroys the device,
 * because the thread holds a reference to it. Commands started by an action run inside Guarded, so
 * an exception ends in an error box.
 */
#include "metrology/MainFrm.h"

#include "metrology/CalibrateDlg.h"
#include "metrology/CoeffDlg.h"
#include "metrology/MeasurementLog.h"
#include "metrology/ReadADCDlg.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Forms/OperatorGuide.h"
#include "Shared/Forms/WindowCalls.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"
#include "plugin/CopiedCells.h"
#include "plugin/LinePanel.h"
#include "plugin/StaleView.h"
#include "plugin/TAVRShared.h"
#include "plugin/TrendWnd.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Lists the ports afresh each time it is opened: COM names, adapters and what a name points to
// change while the program runs.
class TPortComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Called before the list drops down; may be left unset, then the items stay as they are.
    std::function<void()> OnOpen;
    void showPopup() override {
        // The refill comes before the base call, since the popup is laid out from the items
        // present at that moment.
        if (OnOpen)
            OnOpen();
        QComboBox::showPopup();
    }
};

// Ctrl+C in a field with nothing selected copies its whole value.
class TWholeValueCopy : public QObject {
public:
    using QObject::QObject;
    // Watches key presses of line edits only. With a selection the event passes on, so the field's
    // own copy takes just the selected part.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
            !edit->hasSelectedText()) {
            // An empty field leaves the clipboard as it was, yet the key still counts as handled.
            if (!edit->text().isEmpty())
                QGuiApplication::clipboard()->setText(edit->text());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The log's and the tooltip's lines end in CR LF; a tooltip breaks its lines at LF alone.
QString ToolTipText(const std::string& text) {
    // Only the pair is replaced: "a\r\nb" becomes "a\nb", while a CR standing alone would stay.
    return Qt8(text).replace("\r\n", "\n");
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainForm");
    setWindowTitle(ApplicationTitle);
    resize(777, 470);
    setMinimumSize(777, 470);
    FCalls = new TWindowCalls(this);

    // The actions come first: the menu, the tool bar and the save button are all built from them.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(CreateFields());
    FTrend = new TTrendWindow(this);
    layout->addWidget(CreateInformation());
    layout->addStretch();
    setCentralWidget(central);
    CreateStatusBar();

    CoeffDialog = new TCoeffDialog(*this, this);
    CalibrateDialog = new TCalibrateDialog(*this, this);
    ReadADCDialog = new TReadADCDialog(*this, this);
    // FRunning is still false here, so the window opens with Start enabled and Stop, calibration,
    // write and ADC disabled.
    UpdateActions();
}

// Polling ends in the destructor's body, while the widgets that StopPolling resets and the device
// that the thread uses still exist. After a close it finds no thread and only resets the controls.
TMainForm::~TMainForm() {
    StopPolling();
}

// Makes one command of the window: its object name, its caption with mnemonic, an optional
// shortcut (key 0 means none) and the method to run when it is triggered.
QAction* TMainForm::CreateAction(const char* name, const char* caption, int key,
                                 void (TMainForm::*execute)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(ShownText(caption));
    // Tool buttons would drop the "..." and the mnemonic otherwise.
    action->setIconText(caption);
    if (key)
        action->setShortcut(QKeySequence(key));
    // The method pointer is captured by value because this function has returned long before the
    // action fires. Guarded keeps an exception from leaving the slot and passing through Qt's
    // event loop, which does not support that.
    connect(action, &QAction::triggered, this,
            [this, execute] { Guarded([&] { (this->*execute)(); }); });
    addAction(action); // shortcuts work without a button too
    return action;
}

void TMainForm::CreateActions() {
    acRun = CreateAction("acRun", "Ст&арт", Qt::Key_F9, &TMainForm::acRunExecute);
    acStop = CreateAction("acStop", "С&топ", Qt::Key_F12, &TMainForm::acStopExecute);
    acCalibrate =
        CreateAction("acCalibrate", "&Калибровка...", Qt::Key_F10, &TMainForm::acCalibrateExecute);
    acWrite = CreateAction("acWrite", "&Запись...", Qt::Key_F11, &TMainForm::acWriteExecute);
    acADC = CreateAction("acADC", "АЦП...", Qt::Key_F8, &TMainForm::acADCExecute);
    acSave = CreateAction("acSave", "Зап&исать", 0, &TMainForm::acSaveExecute);
    acTrend = CreateAction("acTrend", "&График", 0, &TMainForm::acTrendExecute);
    acHelpGuide =
        CreateAction("acHelpGuide", "&Руководство оператора", 0, &TMainForm::acHelpGuideExecute);
    acTrend->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    acRun->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    acStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    acCalibrate->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    acWrite->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
}

void TMainForm::CreateMenus() {
    menuBar()->setObjectName("MainMenu");
    QMenu* help = menuBar()->addMenu("&Справка");
    help->setObjectName("HelpMenu");
    help->addAction(acHelpGuide);
    // The button that shows the items a narrow window has no room for: a picture only.
    if (auto* more = menuBar()->findChild<QToolButton*>("qt_menubar_ext_button"))
        more->setAccessibleName("Другие пункты меню");
}

void TMainForm::CreateToolBar() {
    ToolBar = addToolBar("ToolBar");
    ToolBar->setObjectName("ToolBar");
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Together with the missing context menu this leaves the user no way to hide the tool bar,
    // which holds the port list.
    ToolBar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* ports = new TPortComboBox(ToolBar);
    // Set through the derived pointer, as the member PortComboBox knows only the QComboBox base.
    ports->OnOpen = [this] { FillPortList(); };
    PortComboBox = ports;
    PortComboBox->setObjectName("PortComboBox");
    PortComboBox->setAccessibleName("Порт");
    // Wide enough for "COM3 (/dev/ttyUSB0)", and never below 65 pixels; the open list shows
    // longer names whole.
    PortComboBox->setMinimumWidth(65);
    PortComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    PortComboBox->setMinimumContentsLength(18);
    ToolBar->addWidget(PortComboBox);
    // This list sets the order of the buttons. acADC is not in it and has no menu item either, so
    // it is reached by its shortcut, which works because CreateAction adds the action to the
    // window.
    for (QAction* action : {acRun, acCalibrate, acWrite, acStop, acTrend}) {
        ToolBar->addAction(action);
        auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action));
        button->setObjectName(action->objectName() + "Button");
        button->setAutoRaise(true);
        button->setMinimumWidth(100); // wider where a caption needs it, never cut
        button->setAccessibleName(ShownText(action->text()));
    }
}

// The groups and their fields by number: each number n shows quantity n-1 in Edit<n>, labelled
// by L<n> with the quantity's designation.
QWidget* TMainForm::CreateFields() {
    // The lists must name each number from 1 to 22 exactly once, because CreateGroup is what fills
    // L[n] and Edit[n], and other methods walk them all without a null check. The order in a list
    // is the order from top to bottom: {2, 3, 4, 1} puts field 1 in the fourth row.
    auto* fields = new QWidget(this);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(CreateGroup("Ток", {{15, 16, 17}}), 0, 0);
    grid->addWidget(CreateGroup("Напряжение", {{9, 10, 11}, {12, 14, 13}}), 0, 1);
    grid->addWidget(CreateGroup("Частота", {{18}}), 0, 2);
    grid->addWidget(CreateGroup("Активная мощность", {{2, 3, 4, 1}}), 1, 0);
    grid->addWidget(CreateGroup("Реактивная мощность", {{6, 7, 8, 5}}), 1, 1);
    grid->addWidget(CreateGroup("Полная мощность", {{20, 21, 22, 19}}), 1, 2);
    return fields;
}

void TMainForm::AddCopyActions(QLineEdit* edit) {
    // One filter object serves all fields; it keeps no state and takes the field from the watched
    // object.
    if (!FWholeValueCopy)
        FWholeValueCopy = new TWholeValueCopy(this);
    edit->installEventFilter(FWholeValueCopy);
    auto* copy = new QAction("&Копировать", edit);
    copy->setObjectName("acCopyField");
    // The lambda may hold the bare pointer: the action is a child of the field and is deleted with
    // it.
    connect(copy, &QAction::triggered, this, [edit] {
        QString text = edit->hasSelectedText() ? edit->selectedText() : edit->text();
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    });
    auto* copyAll = new QAction("Копировать &все", edit);
    copyAll->setObjectName("acCopyFields");
    connect(copyAll, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(FieldsText()); });
    edit->addAction(copy);
    edit->addAction(copyAll);
    // The field's menu now consists of the two actions above instead of the standard one of a line
    // edit.
    edit->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Builds a two-column table from the fields as shown: number n gives row n, with the designation
// in column 0 and the text in column 1.
QString TMainForm::FieldsText() const {
    std::vector<TCopiedCell> cells;
    for (int n = 1; n <= QuantityCount; ++n) {
        cells.push_back({n, 0, Quantities[n - 1].Designation});
        cells.push_back({n, 1, Edit[n]->text().toStdString()});
    }
    return Qt8(CopiedCellsText(cells));
}

// Lays out one group. Each inner list becomes a label column and a field column side by side, so
// the second list starts at grid column 2: in {{9, 10, 11}, {12, 14, 13}} field 14 stands in row
// 1, its label in column 2 and its edit in column 3.
QGroupBox* TMainForm::CreateGroup(const char* title,
                                  std::initializer_list<std::initializer_list<int>> columns) {
    auto* group = new QGroupBox(title, this);
    group->setAccessibleName(title);
    auto* grid = new QGridLayout(group);
    QPalette grey;
    grey.setColor(QPalette::Base, QColor(0xE4, 0xE4, 0xE4));
    int column = 0;
    for (const auto& numbers : columns) {
        int row = 0;
        for (int n : numbers) {
            const char* designation = Quantities[n - 1].Designation;
            L[n] = new QLabel(QString(designation) + ":", group);
            L[n]->setObjectName(QString("L%1").arg(n));
            Edit[n] = new QLineEdit(group);
            Edit[n]->setObjectName(QString("Edit%1").arg(n));
            Edit[n]->setReadOnly(true);
            Edit[n]->setPalette(grey);
            Edit[n]->setMinimumWidth(90);
            Edit[n]->setAccessibleName(designation);
            L[n]->setBuddy(Edit[n]);
            AddCopyActions(Edit[n]);
            grid->addWidget(L[n], row, column);
            grid->addWidget(Edit[n], row, column + 1);
            ++row;
        }
        column += 2;
    }
    // The longest list has four fields in rows 0 to 3; the empty row 4 takes the spare height and
    // keeps the fields at the top.
    grid->setRowStretch(4, 1);
    return group;
}

QWidget* TMainForm::CreateInformation() {
    auto* info = new QWidget(this);
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(0, 0, 0, 0);
    // Adds a caption in column 0 and an empty value label across columns 1 to 3, and returns the
    // value label for ShowData to fill.
    auto line = [&](int row, const char* caption, const char* name) {
        auto* label = new QLabel(caption, info);
        auto* value = new QLabel(info);
        value->setObjectName(name);
        // Named by the value it shows; the caption labels it (the buddy relation).
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setBuddy(value);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1, 1, 3);
        return value;
    };
    HardwareLabel = line(0, "Модификация аппаратной части:", "HardwareLabel");
    StateLabel = line(1, "Регистр состояний:", "StateLabel");
    CoeffLabel = line(2, "Коэффициенты трансформации:", "CoeffLabel");
    UserLabel = line(3, "Пользовательские данные:", "UserLabel");
    StateLabel->setToolTip(ToolTipText(MetrologyStateRegisterHint()));
    StateLabel->setToolTipDuration(10000);

    auto* fileLabel = new QLabel("Запись в &файл:", info);
    // The first letter is the Cyrillic Em. Started from the menu, an installed program shows the
    // full path of the log in the documents folder.
    FileEdit = new QLineEdit(QString::fromStdString(UserFileName("Мetrology.xls")), info);
    FileEdit->setObjectName("FileEdit");
    FileEdit->setAccessibleName("Запись в файл");
    fileLabel->setBuddy(FileEdit);
    SaveButton = new QPushButton(acSave->text(), info);
    SaveButton->setObjectName("SaveButton");
    SaveButton->setAccessibleName(ShownText(acSave->text()));
    // The button triggers the action instead of calling acSaveExecute, so a failed save from here
    // is caught by Guarded as well.
    connect(SaveButton, &QPushButton::clicked, acSave, &QAction::trigger);
    grid->addWidget(fileLabel, 4, 0);
    grid->addWidget(FileEdit, 4, 1);
    grid->addWidget(SaveButton, 4, 2);

    LogEveryCheck = new QCheckBox("За&писывать каждые", info);
    LogEveryCheck->setObjectName("LogEveryCheck");
    LogEveryCheck->setAccessibleName(ShownText(LogEveryCheck->text()));
    LogIntervalSpin = new QSpinBox(info);
    LogIntervalSpin->setObjectName("LogIntervalSpin");
    LogIntervalSpin->setAccessibleName("Интервал записи, с");
    // The range must be set before the value, because setValue clamps to the range in force.
    LogIntervalSpin->setRange(TContinuousLog::MinInterval, TContinuousLog::MaxInterval);
    LogIntervalSpin->setValue(TContinuousLog::DefaultInterval);
    LogIntervalSpin->setSuffix(" с");
    // Its edit is what takes the focus; a screen reader names it the same.
    if (auto* edit = LogIntervalSpin->findChild<QLineEdit*>())
        edit->setAccessibleName(LogIntervalSpin->accessibleName());
    auto* every = new QHBoxLayout;
    every->addWidget(LogEveryCheck);
    every->addWidget(LogIntervalSpin);
    every->addStretch();
    grid->addLayout(every, 5, 0, 1, 3);
    FLogTimer = new QTimer(this);
    FLogTimer->setTimerType(Qt::PreciseTimer);
    // The spin box counts seconds and the timer milliseconds. The first interval is set by hand,
    // as valueChanged is connected only afterwards.
    FLogTimer->setInterval(LogIntervalSpin->value() * 1000);
    connect(FLogTimer, &QTimer::timeout, this, [this] { LogRow(); });
    connect(LogEveryCheck, &QCheckBox::toggled, this, [this](bool on) { LogEveryToggled(on); });
    // Changing the interval of a running timer restarts its wait: going from 10 to 5 seconds when
    // 4 have passed brings the next row 5 seconds after the change.
    connect(LogIntervalSpin, &QSpinBox::valueChanged, this,
            [this](int seconds) { FLogTimer->setInterval(seconds * 1000); });
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return info;
}

void TMainForm::CreateStatusBar() {
    auto* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    StatusPanel = new QLabel(bar);
    StatusPanel->setObjectName("StatusPanel");
    // Named by the text it shows, so that a screen reader reads each state as it comes.
    StatusPanel->setAccessibleDescription("Состояние");
    // The panel is 390 pixels at the least and reaches up to the progress bar, so that a long
    // error text is shown whole; a text longer still never widens the window.
    StatusPanel->setMinimumWidth(390);
    StatusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(StatusPanel, 1);
    DataTimeLabel = CreateDataTimeLabel();
    bar->addPermanentWidget(DataTimeLabel);
    // The panel gets the same counters that StartPolling resets and hands to the device, so it
    // needs no update from here.
    LinePanel = new TLinePanel(FLineCounters, this);
    bar->addPermanentWidget(LinePanel->CreateButton());
    ProgressBar = new QProgressBar(bar);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setAccessibleName("Ход опроса");
    // Four positions, 0 to 3, which ShowData steps through; they count good cycles, not a share of
    // work done.
    ProgressBar->setRange(0, 3);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedWidth(150);
    ProgressBar->hide();
    bar->addPermanentWidget(ProgressBar);
}

// Only the first show places the window and sets it up; a later show leaves its position and the
// chosen port alone. In an available area of 1920 by 1080 at the origin, a window of 777 by 470
// moves to (959, 539) - (388, 234) = (571, 305).
void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        if (QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        FormShow();
    }
}

// Runs at the first show rather than in the constructor, so a PortFolders set after construction
// still takes effect.
void TMainForm::FormShow() {
    FillPortList();
    FDevice.DeviceAddress = 1;
}

void TMainForm::FillPortList() {
    // Read before clear(), which drops the items together with their data.
    const QString chosen = PortComboBox->currentData().toString();
    PortComboBox->clear();
    for (const TPortName& port : ListPorts(PortFolders))
        PortComboBox->addItem(QString::fromStdString(PortCaption(port)),
                              QString::fromStdString(port.Name));
    // A COM name may then be listed twice, first with its descriptive caption and again here.
    // findData returns the first match, so the descriptive item is the one chosen again.
    for (int n = 1; n <= 255; ++n)
        PortComboBox->addItem(QString("COM%1").arg(n), QString("COM%1").arg(n));
    // The open list is as wide as its widest caption plus 24 pixels, because the box itself is
    // sized for 18 characters only.
    PortComboBox->view()->setMinimumWidth(PortComboBox->view()->sizeHintForColumn(0) + 24);
    // findData gives -1 for a name no longer listed; max turns that into item 0.
    PortComboBox->setCurrentIndex(std::max(0, PortComboBox->findData(chosen)));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    StopPolling();
    QMainWindow::closeEvent(event);
}

// Must follow every change of FRunning. A disabled action ignores its shortcut too, so this also
// decides which function keys work.
void TMainForm::UpdateActions() {
    acRun->setEnabled(!FRunning);
    acStop->setEnabled(FRunning);
    acCalibrate->setEnabled(FRunning);
    acWrite->setEnabled(FRunning);
    acADC->setEnabled(FRunning);
}

// FRunning is set before the start is tried. If StartPolling throws, Stop is therefore the enabled
// command, and StopPolling brings the window back to its idle state.
void TMainForm::acRunExecute() {
    FRunning = true;
    UpdateActions();
    StartPolling();
}

// The order matters: the device, its counters and the polling number must all be ready before the
// thread is created, since it begins to run in its constructor.
void TMainForm::StartPolling() {
    try {
        FDevice.Create(PortComboBox->currentData().toString().toStdString());
        FLineCounters.Reset();
        FDevice.ActiveDevice->SetCounters(&FLineCounters);
        FLog.PollingStarted();
        ProgressBar->setValue(0);
        ProgressBar->show();
        // The callbacks keep this number by value. The first Start makes it 1 and Stop makes it 2,
        // so a reading of polling 1 still waiting in the queue no longer matches; the next Start
        // makes it 3.
        int polling = ++FPolling;
        TIOThread::TEvents events;
        // Runs on the polling thread. The inner lambda copies the readings, because the reference
        // belongs to the thread, which goes on with its next cycle at once.
        events.Data = [this, polling](const TMeasurementData& readings) {
            FCalls->Post([this, polling, readings] { OnData(polling, readings); });
        };
        events.Status = [this, polling](const std::string& text) {
            FCalls->Post([this, polling, text] { OnStatus(polling, text); });
        };
        events.Failed = [this, polling] { FCalls->Post([this, polling] { OnFailed(polling); }); };
        FThread = std::make_unique<TIOThread>(FDevice, std::move(events));
    } catch (...) {
        // The port list is locked after a failed start as well, in step with FRunning; StopPolling
        // unlocks it.
        PortComboBox->setEnabled(false);
        throw;
    }
    PortComboBox->setEnabled(false);
}

void TMainForm::acStopExecute() {
    StopPolling();
}

// Called by Stop, on closing and from the destructor, so it must cope with no thread running: it
// then skips the shutdown and only resets the controls.
void TMainForm::StopPolling() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (FThread) {
            ReadADCDialog->StopCapture(); // a capture is another user of the device
            // Terminate comes before Abort: the thread woken from its broken exchange must already
            // find the flag set, or it could take the abort for a failed cycle and carry on
            // polling.
            FThread->Terminate();
            FDevice.ActiveDevice->Abort(); // breaks off the exchange in progress
            // The thread never waits for the window, so it ends at once.
            FThread->Join();
            FThread.reset();
            ++FPolling; // what it posted last is not shown
            // Only after the join, as the thread uses the device through a reference until it
            // ends.
            FDevice.Destroy();
            StatusText.clear();
            StatusPanel->clear();
            ProgressBar->setValue(0);
            ProgressBar->hide();
        }
    } catch (const std::exception& e) {
        ShowErrorBox(this, e);
    }
    // Outside the try block, so that the window returns to idle and the wait cursor is taken off
    // even when the shutdown reported an error.
    FRunning = false;
    PortComboBox->setEnabled(true);
    QApplication::restoreOverrideCursor();
    UpdateActions();
}

void TMainForm::OnData(int polling, const TMeasurementData& readings) {
    if (polling == FPolling)
        ShowData(readings);
}

void TMainForm::OnStatus(int polling, const std::string& text) {
    if (polling != FPolling)
        return;
    StatusText = text;
    StatusPanel->setText(Qt8(StatusLineText(StatusText)));
}

// The fields keep the values of the last good cycle; only their mark and the time label change.
void TMainForm::OnFailed(int polling) {
    if (polling != FPolling)
        return;
    FStale.Failed();
    FLog.FailedCycle();
    ShowStaleMark();
}

// Works in both directions: after a failed cycle it can set the mark and after a good one clear
// it, as FStale.Stale() tells. The measured fields and the four information labels always change
// together.
void TMainForm::ShowStaleMark() {
    for (int n = 1; n <= QuantityCount; ++n)
        MarkTextStale(Edit[n], FStale.Stale());
    for (QLabel* label : {HardwareLabel, StateLabel, CoeffLabel, UserLabel})
        MarkTextStale(label, FStale.Stale());
    DataTimeLabel->setText(Qt8(FStale.Text()));
}

// Shows a text at once and without a polling number, unlike OnStatus. It must run on the window's
// thread, since it touches a widget.
void TMainForm::ShowStatus(const std::string& text) {
    StatusText = text;
    StatusPanel->setText(Qt8(StatusLineText(StatusText)));
    // Paints immediately instead of waiting for the event loop, so the text is visible even if the
    // caller keeps the thread busy next.
    StatusPanel->repaint();
}

// Spreads one good reading over the window. Record index i goes to field i + 1, so index 0 is
// shown in Edit[1]. The modification is needed twice: for its own text and for the line of
// coefficients.
void TMainForm::ShowData(const TMeasurementData& readings) {
    const TMeasurementRecord& record = readings.Record;
    int modification = RecordModification(record);
    StateLabel->setText(Qt8(WordToHex(RecordState(record))));
    HardwareLabel->setText(Qt8(HardwareModificationText(modification)));
    for (int i = 0; i < QuantityCount; ++i)
        Edit[i + 1]->setText(Qt8(FormatMeasuredValue(RecordValue(record, i))));
    // Registers 200 to 245 carry the quantities in their own order.
    FTrend->AddRecord(record, IdentityCaptionTable());
    CoeffLabel->setText(
        Qt8(CoefficientLine(readings.VoltageRatio, readings.CurrentRatio, modification)));
    UserLabel->setText(Qt8(UserDataLine(readings.UserData)));
    // FStale takes the good cycle before ShowStaleMark reads it; the other way round the new
    // values would be shown with the previous mark.
    FStale.Good(Now());
    FLog.GoodCycle();
    ShowStaleMark();
    // From 0 the bar goes 1, 2, 3 and back to 0, one step for each good cycle, so it stands still
    // while cycles fail.
    ProgressBar->setValue(
        ProgressBar->value() == ProgressBar->maximum() ? 0 : ProgressBar->value() + 1);
}

// Polling is not stopped for the dialog: the thread goes on, and both share the device through its
// lock.
void TMainForm::acCalibrateExecute() {
    CalibrateDialog->exec();
}

void TMainForm::acWriteExecute() {
    CoeffDialog->exec();
}

void TMainForm::acTrendExecute() {
    FTrend->ShowBesideOwner();
}

void TMainForm::acADCExecute() {
    ReadADCDialog->exec();
}

void TMainForm::acHelpGuideExecute() {
    OpenOperatorGuide(ProgramDir);
}

void TMainForm::acSaveExecute() {
    // The values are taken before the question opens. Its exec() runs an event loop in which new
    // readings can change the fields, and the row is to hold what was shown when the save was
    // asked for.
    std::vector<std::string> values = LogValues();
    std::string fileName = LogFileName();
    TMeasurementLog log(fileName, LogCaptions(), &FLogSeen);
    QMessageBox question(QMessageBox::Warning, "Подтверждение",
                         Qt8(MeasurementLogQuestion(log.Count(), fileName)),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName("SaveQuestion");
    // Any other answer, closing the box included, leaves the log without a new row.
    if (question.exec() == QMessageBox::Yes)
        log.Append(Now(), values);
}

// Runs for a click and also for the setChecked(false) calls in LogRow, which is how a refusal or
// an error stops the timer.
void TMainForm::LogEveryToggled(bool on) {
    FLog.SetEnabled(on);
    if (!on) {
        FLogTimer->stop();
        return;
    }
    // The timer starts before the first row is tried: if LogRow unticks the box, the nested call
    // stops it. Started afterwards, it would run on with the box unticked.
    FLogTimer->start();
    LogRow(); // the values shown now are the first row
}

// Takes the captions from the labels, colon included, in the order of LogValues, so that each
// value falls under its own caption.
std::vector<std::string> TMainForm::LogCaptions() const {
    std::vector<std::string> captions;
    for (int n = 1; n <= QuantityCount; ++n)
        captions.push_back(L[n]->text().toStdString());
    return captions;
}

std::vector<std::string> TMainForm::LogValues() const {
    std::vector<std::string> values;
    for (int n = 1; n <= QuantityCount; ++n)
        values.push_back(Edit[n]->text().toStdString());
    return values;
}

// Writes the completed name back to the field so the user sees which file is meant. An unchanged
// name is not set again, as that would move the cursor of someone typing there.
std::string TMainForm::LogFileName() {
    std::string fileName = UserFileName(FileEdit->text().toStdString());
    if (fileName != FileEdit->text().toStdString())
        FileEdit->setText(QString::fromStdString(fileName));
    return fileName;
}

void TMainForm::LogRow() {
    // The question below runs its own event loop, so the timer can fire while it is open;
    // FLogAsking keeps a second question from opening on top of it.
    if (FLogAsking || !FLog.RowDue(FRunning))
        return;
    // This is called by the timer and the check box, not through Guarded, and so has to catch its
    // errors itself.
    try {
        std::string fileName = LogFileName();
        TMeasurementLog log(fileName, LogCaptions(), &FLogSeen);
        if (FLog.Asks()) {
            QMessageBox question(QMessageBox::Warning, "Подтверждение",
                                 Qt8(MeasurementLogQuestion(log.Count(), fileName)),
                                 QMessageBox::Yes | QMessageBox::No, this);
            question.setObjectName("SaveQuestion");
            FLogAsking = true;
            bool yes = question.exec() == QMessageBox::Yes;
            FLogAsking = false;
            // Logging may have been switched off while the question stood, so a Yes alone is not
            // enough.
            if (!yes || !FLog.Enabled()) {
                LogEveryCheck->setChecked(false);
                return;
            }
            FLog.Answered();
        }
        // Unlike acSaveExecute, this reads the fields after the question, so the row holds the
        // values shown at the time it is written.
        log.Append(Now(), LogValues());
        // Reached only when Append did not throw, so a failed row is not counted as written.
        FLog.RowWritten();
    } catch (const std::exception& e) {
        // One error box, not one at each interval.
        LogEveryCheck->setChecked(false);
        // Shown after the box is unticked: the timer is stopped by then and cannot try another row
        // while the message is open.
        ShowErrorBox(this, e);
    }
}
