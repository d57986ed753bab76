#include "configurator/PluginHost.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/MainFrm.h"
#include "configurator/PluginOperations.h"
#include "configurator/SchemeModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

const int MaxDeviceListWidth = 250;

QString Qt8(const std::string& text) {
    return QString::fromUtf8(text);
}

// The picture of an operation: OPImageList's entry for the code, or a standard one where the
// list has none, so that the button of code 0, which has no caption, can still be seen.
QIcon OperationIcon(const QList<QIcon>& images, int code) {
    if (code >= 0 && code < images.size() && !images[code].isNull())
        return images[code];
    QStyle::StandardPixmap standard = QStyle::SP_FileIcon;
    switch (code) {
    case 0:
        standard = QStyle::SP_FileDialogDetailedView;
        break;
    case 1:
        standard = QStyle::SP_ArrowDown;
        break;
    case 2:
        standard = QStyle::SP_ArrowUp;
        break;
    case 4:
        standard = QStyle::SP_FileDialogInfoView;
        break;
    case 7:
        standard = QStyle::SP_FileDialogContentsView;
        break;
    case 8:
        standard = QStyle::SP_FileDialogListView;
        break;
    }
    return QApplication::style()->standardIcon(standard);
}

// The merge's questions and warnings as message boxes over the main window.
class TMergeBoxes : public IMergeView {
public:
    explicit TMergeBoxes(QWidget* owner) : Owner(owner) {}
    bool AskPartialLoad(const std::string& question) override {
        return QMessageBox::warning(Owner, "Ошибка", Qt8(question),
                                    QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
    }
    void ShowMergeError(const std::string& text) override {
        QMessageBox::critical(Owner, "Ошибка", Qt8(text));
    }

private:
    QWidget* Owner;
};

// While an operation runs the cool bar is disabled and the tree does not repaint; afterwards
// every control is enabled again, the device list too, and the actions recompute their state.
class TOperationScope {
public:
    explicit TOperationScope(TMainFrame& frame) : Frame(frame) {
        Frame.Tree->setUpdatesEnabled(false);
        Frame.CoolBar->setEnabled(false);
        Frame.CoolBar->repaint();
    }
    ~TOperationScope() {
        Frame.Tree->setUpdatesEnabled(true);
        Frame.CoolBar->setEnabled(true);
        if (QComboBox* devices = Frame.DeviceCombo())
            devices->setEnabled(true);
        Frame.UpdateActions();
    }
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

private:
    TMainFrame& Frame;
};

} // namespace

TPluginHost::TPluginHost(TMainFrame& frame) : QObject(&frame), Frame(frame) {}

intptr_t TPluginHost::StatusWindow() {
    return reinterpret_cast<intptr_t>(static_cast<IPluginStatusReceiver*>(this));
}

void TPluginHost::ClearOperations() {
    QList<QAction*> placed = Frame.OPToolBar->actions();
    // A widget's place on the tool bar owns the widget: deleting it deletes the button or list.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        Frame.OPToolBar->removeAction(*it);
        delete *it;
    }
}

void TPluginHost::BuildOperations() {
    ClearOperations();
    const TParamDocument& document = Frame.Document;
    if (!document.SchemeRoot() || !document.Scheme.Binding.GetOPCodes)
        return;
    const char* text =
        document.Scheme.Binding.GetOPCodes(FileBaseName(document.SchemeFile).c_str());
    const std::string lines = text ? text : "";
    if (lines.empty())
        return;
    // Each control goes in front of those already placed, so the last line is placed first.
    std::vector<std::string> split = SplitText('\n', lines);
    for (auto it = split.rbegin(); it != split.rend(); ++it)
        if (!it->empty())
            AddOperation(*it);
}

void TPluginHost::AddOperation(const std::string& line) {
    const TOperationLine op = ParseOperationLine(line);
    if (op.Code == 0) {
        CreateDeviceCombo();
        BuildDeviceList();
    }
    // Shown as the tool bar shows the buttons it makes itself ("automatic size").
    auto* button = new QToolButton(Frame.OPToolBar);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Frame.OPToolBar->toolButtonStyle());
    button->setIconSize(Frame.OPToolBar->iconSize());
    auto* action = new QAction(Qt8(op.Caption), button);
    action->setData(op.Code);
    action->setIcon(OperationIcon(Frame.OPImageList, op.Code));
    action->setToolTip(Qt8(op.Hint));
    action->setStatusTip(Qt8(op.Hint));
    if (!op.Shortcut.empty())
        action->setShortcut(QKeySequence(Qt8(op.Shortcut)));
    button->setDefaultAction(action);
    connect(action, &QAction::triggered, this, [this, action] { InvokeClick(action); });
    QAction* first = Frame.OPToolBar->actions().value(0, nullptr);
    Frame.OPToolBar->insertWidget(first, button)->setVisible(!op.Hidden);
}

void TPluginHost::CreateDeviceCombo() {
    auto* combo = new QComboBox(Frame.OPToolBar);
    combo->setObjectName("DeviceComboBox");
    combo->setEditable(false);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    QAction* first = Frame.OPToolBar->actions().value(0, nullptr);
    Frame.OPToolBar->insertWidget(first, combo);
}

void TPluginHost::BuildDeviceList() {
    QComboBox* combo = Frame.DeviceCombo();
    if (!combo)
        return;
    combo->clear();
    const TParamDocument& document = Frame.Document;
    if (!document.SchemeRoot() || !document.Scheme.Binding.GetDevices)
        return;
    const char* text =
        document.Scheme.Binding.GetDevices(FileBaseName(document.SchemeFile).c_str());
    const std::vector<std::string> captions = DeviceCaptions(text);
    int width = 0;
    for (const std::string& caption : captions) {
        combo->addItem(Qt8(caption));
        width = std::max(width, combo->fontMetrics().horizontalAdvance(Qt8(caption)));
    }
    if (combo->count() == 0)
        combo->setEnabled(false);
    combo->setFixedWidth(std::min(width + 30, MaxDeviceListWidth));
}

void TPluginHost::InvokeClick(QAction* action) {
    const int code = action->data().toInt();
    Frame.Guarded([this, code] { InvokeOperation(code); });
}

void TPluginHost::InvokeOperation(int code) {
    Frame.SaveSettings();
    Frame.StoreEditors();
    TParamDocument& document = Frame.Document;
    SUITE_ASSERT(document.SchemeRoot() != nullptr);
    if (!document.Scheme.Binding.Invoke2 && !document.Scheme.Binding.Invoke)
        return;
    TOperationScope scope(Frame);
    QComboBox* devices = Frame.DeviceCombo();
    const int deviceIndex = devices ? devices->currentIndex() : -1;
    TMergeBoxes boxes(&Frame);
    if (!RunPluginOperation(document, code, deviceIndex, StatusWindow(), boxes))
        return;
    BuildDeviceList();
    Frame.LoadSettings();
}

void TPluginHost::ShowPluginStatus(const char* text) {
    if (text == nullptr || *text == '\0')
        return;
    Frame.ShowStatus(QString::fromUtf8(text).left(MaxStatusLength));
}
