/*
 * Builds and runs the main window: a tree of the parameter data, editors for the selected node and
 * the operations that the plug-in host adds. Commands run through Guarded or FileCommand and work
 * on Document, while ClearView, ShowTree and BuildOperations bring the window in line with it.
 * Tree items, Selection and the editors hold bare pointers into the data tree, so they must let go
 * of a node before it is destroyed. Edits reach the tree through StoreEditors, which therefore
 * runs before the selection changes or files are compared. FOperationRunning locks the commands
 * while an operation runs.
 */
#include "configurator/MainFrm.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Forms/OperatorGuide.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/AboutFrm.h"
#include "configurator/DataTree.h"
#include "configurator/EditorPanel.h"
#include "configurator/HostFunctions.h"
#include "configurator/IniFiles.h"
#include "configurator/SchemeModel.h"
#include "configurator/SettingsFile.h"

#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Section of the window's own values; ReadSetting and WriteSetting take theirs from the caller.
const char* const SettingsSection = "Autosave";

std::string Std(const QString& s) {
    return s.toStdString();
}
QString Qt8(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QString ProgramDescription() {
    return "Конфигуратор";
}

QString ProgramVersion() {
    return SUITE_VERSION;
}

// The space appears only between two non-empty parts, so a build without a version shows the bare
// description.
QString GetVersionTitle() {
    QString title = ProgramDescription();
    QString version = ProgramVersion();
    if (!version.isEmpty()) {
        if (!title.isEmpty())
            title += ' ';
        title += version;
    }
    return title;
}

TMainFrame::TMainFrame(const QString& programFile, QWidget* parent)
    : QMainWindow(parent), Document(this) {
    QFileInfo program(programFile);
    ProgramFile = program.absoluteFilePath();
    ProgramDir = program.absolutePath();
    Settings = SettingsLocation(Std(ProgramDir), Std(program.completeBaseName()));
    SettingsFile = Qt8(Settings.FileName);
    SchemeDir = Qt8(SchemeDirectory(Std(ProgramDir)));
    Document.SchemeDir = Std(SchemeDir);
    Document.Scheme.LibraryDir = Std(ProgramDir);

    setObjectName("MainFrame");
    setWindowTitle(ProgramDescription());
    resize(714, 522);
    // The order matters: menus and tool bars show the actions, and the layout hangs NewPopup,
    // which CreateMenus makes, on the "new" button.
    CreateActions();
    CreateMenus();
    CreateLayout();
    CreateDialogs();
    // Key preview: the window sees key presses before its controls do.
    qApp->installEventFilter(this);

    // Needs EditorHost from CreateLayout, and has to exist before a scheme is loaded, since
    // ClearView and TreeChange call it.
    EditorPanel = std::make_unique<TEditorPanel>(EditorHost, Selection);
    EditorPanel->OnEnter = [this](const TDataNode& node) { ShowNodeInfo(node); };
    EditorPanel->OnError = [this](const std::exception& e) { ShowException(e); };
    EditorPanel->OnModified = [this] {
        // The title gets its mark first; the comparison then stores the edit and renews its own
        // marks.
        MarkModified();
        ComparedFieldsEdited();
    };
    EditorPanel->OnHint = [this](const QString& hint) { ShowAppHint(hint); };
    // Also needed before the first scheme: EndTreeUpdate and BuildOperations use it without a test
    // for null.
    PluginHost = CreatePluginHost(*this);
    ShowTree();
    RegisterHostFunctions();
    QString scheme = StartScheme();
    // Having no scheme at all counts as started: the window then opens empty, with its stored
    // placement.
    bool started = scheme.isEmpty() || Guarded([&] { NewFromScheme(scheme); });
    // Runs ahead of LoadSettings, so that a stored size replaces the fitted one. With no stored
    // size the fitted one stays.
    FitToContent();
    // A plug-in that refuses the scheme still leaves a file to edit.
    if (started || Document.DataRoot)
        LoadSettings();
    UpdateActions();
}

TMainFrame::~TMainFrame() {
    // Otherwise events during the teardown would still reach eventFilter of a half-destroyed
    // window.
    qApp->removeEventFilter(this);
    // Saved while everything still stands, because WritePlacement reads the device list, the
    // splitter and the window's geometry.
    Guarded([this] { SaveSettings(); });
    // The host's actions go before the window that shows them.
    PluginHost.reset();
    // The editors and the tree items point into the data tree, which the document destroys.
    EditorPanel.reset();
    Selection.clear();
    // Clearing would otherwise send selection signals to TreeChange, which uses the editor panel
    // that is already gone.
    Tree->blockSignals(true);
    Tree->clear();
}

// Bare file names in the folder's own order, of which StartScheme takes the first as its fallback.
// The filter minds letter case, so "A.SCM" is not listed.
QStringList TMainFrame::SchemeFiles() const {
    return QDir(SchemeDir).entryList({"*.scm"}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
}

// Full paths sorted by name, unlike SchemeFiles; SchemeMenuItemClick tells the two kinds apart by
// that.
QStringList TMainFrame::UserSchemeFiles() const {
    const QDir folder(Qt8(UserSchemeFolder()));
    QStringList files;
    for (const QString& name :
         folder.entryList({"*.scm"}, QDir::Files | QDir::CaseSensitive, QDir::Name))
        files << folder.filePath(name);
    return files;
}

// The scheme of the last run when its file still exists, else the first one in the scheme folder,
// else empty.
QString TMainFrame::StartScheme() const {
    TIniFile ini = OpenSettings(Settings);
    QString last = Qt8(ini.ReadString(SettingsSection, "LastSchema", ""));
    if (!last.isEmpty() && QFileInfo::exists(last))
        return last;
    QStringList schemes = SchemeFiles();
    return schemes.isEmpty() ? QString() : SchemeDir + "/" + schemes.first();
}

void TMainFrame::CreateActions() {
    QStyle* s = style();
    // The order is fixed by the numbers used elsewhere: AddTreeNode takes 0 for a plain node, 1
    // for an array or list and 2 for an element; the actions below take 3 to 6.
    ImageList1 = {s->standardIcon(QStyle::SP_DirClosedIcon),
                  s->standardIcon(QStyle::SP_FileDialogDetailedView),
                  s->standardIcon(QStyle::SP_FileIcon),
                  s->standardIcon(QStyle::SP_DialogSaveButton),
                  s->standardIcon(QStyle::SP_FileDialogNewFolder),
                  s->standardIcon(QStyle::SP_DialogOpenButton),
                  s->standardIcon(QStyle::SP_FileDialogToParent)};

    // An image of -1 gives an action without an icon, and an empty hint leaves its tips unset.
    auto make = [this](const char* name, const QString& caption, const QString& hint, int image,
                       const QKeySequence& shortcut) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        if (!hint.isEmpty()) {
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
        if (image >= 0)
            a->setIcon(ImageList1[image]);
        a->setShortcut(shortcut);
        // Belonging to the window itself, the action's shortcut works whether or not a menu or
        // tool bar shows it.
        addAction(a);
        return a;
    };
    acFileNew = make("acFileNew", "&Создать", "Создать", 4, QKeySequence("Ctrl+N"));
    acFileOpen = make("acFileOpen", "&Открыть...", "Открыть", 5, QKeySequence("Ctrl+O"));
    acFileOpenScheme = make("acFileOpenScheme", "Открыть сх&ему...", "Открыть схему", -1, {});
    acFileSave = make("acFileSave", "Со&хранить", "Сохранить", 3, QKeySequence("Ctrl+S"));
    acFileSaveAs = make("acFileSaveAs", "Сохранить &как...", "", -1, {});
    acFileCompare = make("acFileCompare", "Сравнить с &файлом...", "", -1, {});
    acLvlUp = make("acLvlUp", "На уровень вверх", "На уровень вверх", 6, {});
    acFileExit = make("acFileExit", "&Выход", "", -1, {});
    acHelpGuide = make("acHelpGuide", "&Руководство оператора", "", -1, {});
    acHelpAbout = make("acHelpAbout", "&О программе", "", -1, {});
    acListAdd = make("acListAdd", "&Добавить", "", -1, {});
    acListDelete = make("acListDelete", "&Удалить", "", -1, {});

    // Each command runs under Guarded, and the enabled states are renewed afterwards also when it
    // was given up or failed, since it may have changed the data tree by then.
    auto handle = [this](QAction* action, void (TMainFrame::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] {
            Guarded([this, handler] { (this->*handler)(); });
            UpdateActions();
        });
    };
    handle(acFileNew, &TMainFrame::acFileNewExecute);
    handle(acFileOpen, &TMainFrame::acFileOpenExecute);
    handle(acFileOpenScheme, &TMainFrame::acFileOpenSchemeExecute);
    handle(acFileSave, &TMainFrame::acFileSaveExecute);
    handle(acFileSaveAs, &TMainFrame::acFileSaveAsExecute);
    handle(acFileCompare, &TMainFrame::acFileCompareExecute);
    handle(acLvlUp, &TMainFrame::acLvlUpExecute);
    handle(acFileExit, &TMainFrame::acFileExitExecute);
    handle(acHelpGuide, &TMainFrame::acHelpGuideExecute);
    handle(acHelpAbout, &TMainFrame::acHelpAboutExecute);
    handle(acListAdd, &TMainFrame::acListAddExecute);
    handle(acListDelete, &TMainFrame::acListDeleteExecute);
}

void TMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    FileMenu = bar->addMenu("&Файл");
    // A submenu with the caption and icon of acFileNew, not the action itself: it offers the
    // schemes, while the action starts a new file at once.
    FileNewMenu = FileMenu->addMenu(acFileNew->icon(), acFileNew->text());
    FileNewMenu->setObjectName("acFileNew1");
    // Stays in the submenu for good: acFileNew1Click removes the items ahead of it and puts the
    // new ones there.
    FileNewMenu->addSeparator();
    FileMenu->addAction(acFileOpen);
    FileMenu->addAction(acFileOpenScheme);
    FileMenu->addSeparator();
    FileMenu->addAction(acFileSave);
    FileMenu->addAction(acFileSaveAs);
    FileMenu->addSeparator();
    FileMenu->addAction(acFileCompare);
    FileMenu->addSeparator();
    FileMenu->addAction(acFileExit);
    DeviceMenu = bar->addMenu("&Устройство");
    DeviceMenu->setObjectName("DeviceMenu");
    // Shown by the first operation or device command and hidden again by ClearOperations, so that
    // no empty menu appears.
    DeviceMenu->menuAction()->setVisible(false);
    HelpMenu = bar->addMenu("&Справка");
    HelpMenu->addAction(acHelpGuide);
    HelpMenu->addAction(acHelpAbout);

    // Both scheme menus are filled each time they open, so files added to the folders since then
    // appear without a restart.
    connect(FileNewMenu, &QMenu::aboutToShow, this, [this] { acFileNew1Click(); });
    NewPopup = new QMenu(this);
    NewPopup->setObjectName("NewPopup");
    connect(NewPopup, &QMenu::aboutToShow, this, [this] { NewPopupPopup(); });
    ItemPopup = new QMenu(this);
    ItemPopup->setObjectName("ItemPopup");
    ItemPopup->addAction(acListAdd);
    ItemPopup->addAction(acListDelete);
}

// Two splitters, one in the other: Splitter2 parts the tree from the right panel, and Splitter1
// parts the editors from the name and description below them.
void TMainFrame::CreateLayout() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    CoolBar = new QWidget(central);
    CoolBar->setObjectName("CoolBar");
    auto* bands = new QHBoxLayout(CoolBar);
    bands->setContentsMargins(2, 2, 2, 2);
    bands->setSpacing(6);
    ToolBar1 = new QToolBar("Файл", CoolBar);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(16, 16));
    FileNewButton = new QToolButton(ToolBar1);
    FileNewButton->setObjectName("FileNewButton");
    FileNewButton->setDefaultAction(acFileNew);
    FileNewButton->setMenu(NewPopup);
    FileNewButton->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar1->addWidget(FileNewButton);
    ToolBar1->addAction(acFileOpen);
    ToolBar1->addAction(acFileSave);
    ToolBar1->addSeparator();
    ToolBar1->addAction(acLvlUp);
    OPToolBar = new QToolBar("Устройство", CoolBar);
    OPToolBar->setObjectName("OPToolBar");
    OPToolBar->setIconSize(QSize(16, 16));
    OPToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bands->addWidget(ToolBar1);
    bands->addWidget(OPToolBar, 1);
    column->addWidget(CoolBar);

    Splitter2 = new QSplitter(Qt::Horizontal, central);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setChildrenCollapsible(false);
    Tree = new QTreeWidget(Splitter2);
    Tree->setObjectName("Tree");
    Tree->setAccessibleName("Параметры");
    Tree->setHeaderHidden(true);
    Tree->setIndentation(19);
    Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setRootIsDecorated(false);
    Tree->setMouseTracking(true);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection stays as visible when the tree loses the focus.
    QPalette palette = Tree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    // A palette is a copy, so the changed colours count only once it is set back.
    Tree->setPalette(palette);
    // The position comes in the coordinates of the viewport, not of the tree, and is converted
    // from there.
    connect(Tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ItemPopup->popup(Tree->viewport()->mapToGlobal(pos)); });
    // A change of selection rebuilds the editors. A change of the current item alone only renews
    // the actions, because SelectedTreeNode depends on both.
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        Guarded([this] { TreeChange(); });
        UpdateActions();
    });
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });

    RightPanel = new QWidget(Splitter2);
    RightPanel->setObjectName("RightPanel");
    auto* right = new QVBoxLayout(RightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, RightPanel);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    ScrollBox = new QScrollArea(Splitter1);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setAccessibleName("Значения");
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent because setWidget hands it to the scroll area, which owns it from then
    // on.
    EditorHost = new QWidget;
    EditorHost->setObjectName("EditorHost");
    ScrollBox->setWidget(EditorHost);
    // The host keeps its own size, so that the area scrolls when the editors need more room than
    // there is.
    ScrollBox->setWidgetResizable(false);
    Panel1 = new QFrame(Splitter1);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setMinimumHeight(40);
    auto* info = new QVBoxLayout(Panel1);
    info->setContentsMargins(4, 4, 4, 4);
    info->setSpacing(2);
    NameLabel = new QLabel(Panel1);
    NameLabel->setObjectName("NameLabel");
    QFont bold = NameLabel->font();
    bold.setBold(true);
    NameLabel->setFont(bold);
    DescLabel = new QLabel(Panel1);
    DescLabel->setObjectName("DescLabel");
    DescLabel->setWordWrap(true);
    DescLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The width of a long description is ignored; the text wraps instead of forcing the right
    // panel wider.
    DescLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    info->addWidget(NameLabel);
    info->addWidget(DescLabel, 1);
    // Both are in the splitter already through their parent; adding them again fixes their order,
    // on which the stretch factors and sizes depend.
    Splitter1->addWidget(ScrollBox);
    Splitter1->addWidget(Panel1);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // More than the splitter has, so Qt fits the sizes to the real height; the editors get by far
    // the larger share, and Panel1 keeps its minimum of 40.
    Splitter1->setSizes({10000, 65});
    right->addWidget(Splitter1);

    Splitter2->addWidget(Tree);
    Splitter2->addWidget(RightPanel);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    SetTreeWidth(281);
    column->addWidget(Splitter2, 1);
    setCentralWidget(central);

    CreateStatusBar();
}

void TMainFrame::CreateStatusBar() {
    StatusPanel = new QLabel(this);
    StatusPanel->setObjectName("StatusPanel");
    statusBar()->setObjectName("StatusBar");
    statusBar()->addWidget(StatusPanel, 1);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setAccessibleName("Ход операции");
    ProgressBar->setRange(0, 0); // the exchange does not say how far it is
    ProgressBar->setMaximumWidth(120);
    ProgressBar->setMaximumHeight(16);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    CancelButton = new QPushButton("&Прервать", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->hide();
    // Disabled on the first click, so that one operation is broken off once; BeginOperation
    // enables the button again for the next.
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        CancelButton->setEnabled(false);
        if (FCancelOperation)
            FCancelOperation();
    });
    statusBar()->addPermanentWidget(ProgressBar);
    statusBar()->addPermanentWidget(CancelButton);
}

// The dialogs live as long as the window and are used again, so the open and save dialogs keep the
// folder the user last went to.
void TMainFrame::CreateDialogs() {
    auto make = [this](const char* name, const QString& title) {
        auto* d = new QFileDialog(this, title);
        d->setObjectName(name);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setOption(QFileDialog::HideNameFilterDetails);
        return d;
    };
    OpenDialog = make("OpenDialog", "Открыть");
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setDefaultSuffix("hex");
    OpenDialog->setNameFilters({"Файлы HEX (*.hex)", "Все файлы (*)"});

    SaveDialog = make("SaveDialog", "Сохранить как");
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setDefaultSuffix("hex");
    SaveDialog->setNameFilters({"Файлы HEX (*.hex)", "Все файлы (*)"});
    SaveDialog->setSizeGripEnabled(true);

    OpenSchemeDialog = make("OpenSchemeDialog", "Выберите схему");
    OpenSchemeDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenSchemeDialog->setFileMode(QFileDialog::ExistingFile);
    // The description itself names the pattern, so the list shows the filter as it stands.
    OpenSchemeDialog->setOption(QFileDialog::HideNameFilterDetails, false);
    OpenSchemeDialog->setNameFilters({"Файлы схемы (*.scm)", "Все файлы (*)"});
}

// The width that the widest editor panel in this part of the scheme needs. A node has rows only
// when it has leaf children, and needs the grouped width as soon as one of them has a group other
// than -1. For a root with two sections and no fields of its own the result is the larger width of
// the two sections.
int TMainFrame::WidestPanel(const TSchemeNode& root) {
    bool grouped = false;
    bool rows = false;
    int widest = 0;
    if (!root.Children)
        return 0;
    for (const auto& child : *root.Children) {
        if (child->IsLeaf()) {
            rows = true;
            grouped = grouped || child->Group != -1;
        } else {
            widest = std::max(widest, WidestPanel(*child));
        }
    }
    return rows ? std::max(widest, TEditorPanel::RowsWidth(grouped)) : widest;
}

// Widens the window until tree and editors fit side by side; the height is reduced only when the
// screen demands it.
void TMainFrame::FitToContent() {
    const TSchemeNode* root = Document.SchemeRoot();
    if (!root)
        return;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox);
    // Besides the rows this counts both frame edges and a vertical scroll bar, so that a long
    // panel does not also bring up the horizontal one; 2 pixels are spare.
    const int editors = WidestPanel(*root) + 2 * ScrollBox->frameWidth() + scrollBar + 2;
    // Starts from the present width, so the window grows here and does not shrink to its content.
    int width = std::max(this->width(), TreeWidth() + Splitter2->handleWidth() + editors);
    width = std::max(width, CoolBar->sizeHint().width());
    QSize fitted(width, height());
    if (QScreen* screen = this->screen()) {
        // The window's frame comes on top of its size.
        const QSize room = screen->availableGeometry().size() - QSize(16, 40);
        fitted = fitted.boundedTo(room);
    }
    resize(fitted);
}

int TMainFrame::TreeWidth() const {
    // Until the window is first laid out the splitter has no sizes; the width set last holds.
    // Once laid out the sizes stay, also after the window is closed.
    if (!FLaidOut)
        return FTreeWidth;
    return Splitter2->sizes().value(0, FTreeWidth);
}

// The width is also remembered, because a splitter that is not yet visible has no real sizes to
// read back.
void TMainFrame::SetTreeWidth(int width) {
    FTreeWidth = width;
    // Before that the right side counts as 433: with the first width of 281 this makes 714, the
    // window's initial width. Once visible, the splitter's own width is divided. At least 1 pixel
    // is left for the right side, however wide the stored tree was.
    int total = Splitter2->isVisible() ? Splitter2->width() : width + 433;
    Splitter2->setSizes({width, std::max(1, total - width - Splitter2->handleWidth())});
}

void TMainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only a show by the program counts. Spontaneous events, such as the window system restoring a
    // minimized window, leave the tree's width alone.
    if (!e->spontaneous()) {
        // Now the splitter has its real width, so the width set earlier is applied again; on a
        // later show the present one is kept.
        SetTreeWidth(FLaidOut ? TreeWidth() : FTreeWidth);
        FLaidOut = true;
        ShowAppHint({}); // FormShow
    }
}

void TMainFrame::SaveSettings() {
    // Read afresh instead of held in memory, so that values which WriteSetting stored in the
    // meantime survive the rewrite.
    TIniFile ini = OpenSettings(Settings);
    // A run that asked for no scheme leaves the last one to the next run.
    if (!Document.SchemeFile.empty())
        ini.WriteString(SettingsSection, "LastSchema", Document.SchemeFile);
    // Until the stored placement has been applied, what is stored belongs to a run that got as
    // far as its scheme; this one did not.
    if (FSettingsApplied)
        WritePlacement(ini);
    KeepSettings(ini);
}

void TMainFrame::WritePlacement(TIniFile& ini) {
    // Without a device list the stored choice is left as it is, for a later run whose plug-in has
    // one.
    if (QComboBox* devices = DeviceList())
        ini.WriteInteger(SettingsSection, "LastDevice", devices->currentIndex());
    if (isMaximized()) {
        // The size of a maximized window is not written; the placement of the last normal window
        // stays in the file.
        ini.WriteBool(SettingsSection, "Maximized", true);
    } else {
        ini.WriteBool(SettingsSection, "Maximized", false);
        // x and y include the window's frame and match move in LoadSettings; width and height
        // leave it out and match resize.
        ini.WriteInteger(SettingsSection, "Top", y());
        ini.WriteInteger(SettingsSection, "Left", x());
        ini.WriteInteger(SettingsSection, "Width", width());
        ini.WriteInteger(SettingsSection, "Height", height());
        ini.WriteInteger(SettingsSection, "TreeWidth", TreeWidth());
    }
}

// Only EOSError is held back; other exceptions go on to the caller.
void TMainFrame::KeepSettings(const TIniFile& ini) {
    try {
        StoreSettings(ini);
    } catch (const EOSError& e) {
        // Settings that cannot be kept never stop the command that saves them; the user is told
        // once where they could not be written.
        if (!FSettingsNoteShown)
            ShowStatus(Qt8(Format("Настройки не сохранены в %s: %s",
                                  SettingsFile.toUtf8().constData(), strerror(e.ErrorCode))));
        FSettingsNoteShown = true;
    }
}

void TMainFrame::LoadSettings() {
    TIniFile ini = OpenSettings(Settings);
    int device = ini.ReadInteger(SettingsSection, "LastDevice", -1);
    // A missing choice, or one past the end of a list that has become shorter, falls back to the
    // first device: index 3 in a list of two gives 0.
    if (QComboBox* devices = DeviceList())
        devices->setCurrentIndex(device == -1 || device >= devices->count() ? 0 : device);
    if (ini.ReadBool(SettingsSection, "Maximized", false)) {
        // Position and size are not read here, so the normal size to return to is the one the
        // window already has.
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        // The present values are the defaults, so a missing key leaves that part of the placement
        // unchanged.
        int top = ini.ReadInteger(SettingsSection, "Top", y());
        int left = ini.ReadInteger(SettingsSection, "Left", x());
        int w = ini.ReadInteger(SettingsSection, "Width", width());
        int h = ini.ReadInteger(SettingsSection, "Height", height());
        move(left, top);
        resize(w, h);
    }
    SetTreeWidth(ini.ReadInteger(SettingsSection, "TreeWidth", TreeWidth()));
    // From here on SaveSettings may write the placement as well.
    FSettingsApplied = true;
}

// With unsaved changes a star follows the file name, as in "a.hex* - " before the program's title.
void TMainFrame::UpdateTitle() {
    setWindowTitle(Qt8(Document.ParamFile) + (Document.Modified ? "*" : "") + " - " +
                   GetVersionTitle());
}

void TMainFrame::MarkModified() {
    // The title is built once, at the first change, and not again at each further edit. Without a
    // data tree there is no file to mark.
    if (Document.Modified || !Document.DataRoot)
        return;
    Document.Modified = true;
    UpdateTitle();
}

void TMainFrame::ShowAppHint(const QString& hint) {
    StatusPanel->setText(hint.isEmpty() ? QString("Готов") : hint);
}

void TMainFrame::ShowStatus(const QString& text) {
    StatusPanel->setText(text);
    // Painted at once, because the caller may keep the thread busy before the event loop gets to
    // paint.
    StatusPanel->repaint();
}

QComboBox* TMainFrame::DeviceList() const {
    return FDeviceList;
}

// Takes away what AddOperation, AddDeviceList and AddDeviceCommand put in place. The operations'
// actions are only taken off, not deleted, as they are not the window's.
void TMainFrame::ClearOperations() {
    // The tool bar's place of the device list owns the list: deleting it deletes the list.
    for (QAction* placed : OPToolBar->actions()) {
        OPToolBar->removeAction(placed);
        if (!FOperations.contains(placed))
            delete placed;
    }
    // The list has just been deleted with its place on the tool bar, so the pointer must not
    // outlive it.
    FDeviceList = nullptr;
    for (QAction* action : FOperations)
        DeviceMenu->removeAction(action);
    FOperations.clear();
    delete FDeviceCommandsSeparator;
    FDeviceCommandsSeparator = nullptr;
    DeviceMenu->menuAction()->setVisible(false);
    // The set of taken keys starts over from the cancel button and the menu titles, whose captions
    // mark П, Ф, У and С, so letters of removed operations come free. AddOperation relies on this
    // set, so a rebuild has to begin with ClearOperations.
    QStringList taken{CancelButton->text()};
    for (const QAction* menu : menuBar()->actions())
        taken << menu->text();
    FOperationKeys = MnemonicKeys(taken);
}

void TMainFrame::AddOperation(QAction* action, bool pictureOnly) {
    // The plug-in's captions get mnemonics of their own here, on keys the window leaves free: the
    // menu item and the button with a caption share one.
    action->setText(CaptionWithMnemonic(action->text(), FOperationKeys));
    // Qt makes the button's text from the icon text, which by default is the caption without its
    // "&"; setting it explicitly gives the button the mnemonic too.
    if (!pictureOnly)
        action->setIconText(action->text());
    FOperations << action;
    OPToolBar->addAction(action);
    // The tool bar creates this button itself when the action is added, so it can be looked up
    // only afterwards.
    if (auto* button = qobject_cast<QToolButton*>(OPToolBar->widgetForAction(action))) {
        button->setObjectName(action->objectName() + "Button");
        if (pictureOnly) {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            // A button without a caption would have no name for a screen reader, so it takes the
            // tool tip.
            button->setAccessibleName(action->toolTip());
        }
    }
    DeviceMenu->addAction(action);
    DeviceMenu->menuAction()->setVisible(true);
}

void TMainFrame::AddDeviceCommand(QAction* action) {
    action->setText(CaptionWithMnemonic(action->text(), FOperationKeys));
    // One separator ahead of the first command parts them all from the operations, provided those
    // were added earlier.
    if (!FDeviceCommandsSeparator)
        FDeviceCommandsSeparator = DeviceMenu->addSeparator();
    // Listed with the operations, the command is disabled while one runs, answers to its shortcut
    // in eventFilter and leaves with them in ClearOperations.
    FOperations << action;
    DeviceMenu->addAction(action);
    DeviceMenu->menuAction()->setVisible(true);
}

std::optional<std::string> TMainFrame::ReadSetting(const std::string& section,
                                                   const std::string& key) {
    TIniFile ini = OpenSettings(Settings);
    // A key that is present with an empty value gives an empty string, not nullopt.
    if (!ini.ValueExists(section, key))
        return std::nullopt;
    return ini.ReadString(section, key, "");
}

void TMainFrame::WriteSetting(const std::string& section, const std::string& key,
                              const std::string& value) {
    // The whole file is read and rewritten around the one value; a failure to write ends in
    // KeepSettings and does not reach the caller.
    TIniFile ini = OpenSettings(Settings);
    ini.WriteString(section, key, value);
    KeepSettings(ini);
}

QComboBox* TMainFrame::AddDeviceList() {
    FDeviceList = new QComboBox(OPToolBar);
    FDeviceList->setObjectName("DeviceComboBox");
    FDeviceList->setAccessibleName("Устройство");
    FDeviceList->setToolTip("Устройство");
    FDeviceList->setEditable(false);
    FDeviceList->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    // The tool bar takes the list over by wrapping it in an action of its own, which
    // ClearOperations finds and deletes.
    OPToolBar->addWidget(FDeviceList);
    return FDeviceList;
}

// Has to be paired with EndOperation, also when the operation fails, or the window stays locked.
void TMainFrame::BeginOperation(bool showProgress, std::function<void()> cancel) {
    // Set ahead of UpdateActions, which reads it to disable the menu commands.
    FOperationRunning = true;
    // No operation key can run meanwhile; and the events that workers post to the window's
    // thread during the operation stay clear of the key preview.
    qApp->removeEventFilter(this);
    FCancelOperation = std::move(cancel);
    CoolBar->setEnabled(false);
    // The status bar lies outside the central widget, so the cancel button stays usable.
    centralWidget()->setEnabled(false);
    UpdateActions();
    if (showProgress) {
        ProgressBar->show();
        // Enabled by hand each time, because the click that broke off an earlier operation left
        // the button disabled.
        CancelButton->setEnabled(FCancelOperation != nullptr);
        CancelButton->show();
    }
    // Shows the disabled bar at once, as the operation may begin before the event loop paints
    // again.
    CoolBar->repaint();
}

void TMainFrame::EndOperation() {
    FOperationRunning = false;
    qApp->installEventFilter(this);
    // Drops the callback with whatever it captured; closeEvent must not call it after the
    // operation.
    FCancelOperation = nullptr;
    ProgressBar->hide();
    CancelButton->hide();
    CoolBar->setEnabled(true);
    centralWidget()->setEnabled(true);
    // Enabling the parent does not undo a setEnabled(false) made on the list itself, so that is
    // lifted here.
    if (FDeviceList)
        FDeviceList->setEnabled(true);
    UpdateActions();
    if (FCloseAfterOperation) {
        FCloseAfterOperation = false;
        // Queued, so that the caller of EndOperation finishes its work before the window closes.
        // closeEvent then runs anew and asks about unsaved changes.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainFrame::closeEvent(QCloseEvent* e) {
    if (FOperationRunning) {
        // The exchange is broken off first; the window closes when it has ended.
        if (FCancelOperation) {
            // Set before the call, since the callback may end the operation at once and
            // EndOperation reads the flag. When the operation cannot be broken off, the request to
            // close is dropped and not remembered.
            FCloseAfterOperation = true;
            FCancelOperation();
        }
        e->ignore();
        return;
    }
    if (!ConfirmDiscard()) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

// True means the command may go on: nothing has changed, the changes are saved, or the user gives
// them up. Cancel and closing the box give false.
bool TMainFrame::ConfirmDiscard() {
    if (!Document.Modified || !Document.DataRoot)
        return true;
    QMessageBox box(QMessageBox::Question, "Подтверждение",
                    QString("Сохранить изменения в файле %1?").arg(Qt8(Document.ParamFile)),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setObjectName("SaveChangesBox");
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        // A save that was not carried out becomes EAbort, for which ShowException shows no box, so
        // that the command behind the question does not go on and lose the changes.
        return FileCommand([this] {
            if (!Document.SaveAs(false))
                throw EAbort();
        });
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

void TMainFrame::ShowException(const std::exception& e) {
    if (dynamic_cast<const EAbort*>(&e))
        return;
    QMessageBox box(QMessageBox::Critical, ProgramDescription(), Qt8(e.what()), QMessageBox::Ok,
                    this);
    box.setObjectName("ErrorBox");
    box.exec();
}

bool TMainFrame::event(QEvent* e) {
    // Hints of actions, menu items and controls: one status panel, "Готов" when none.
    if (e->type() == QEvent::StatusTip) {
        // Handled here because QMainWindow would show the tip as a temporary message in place of
        // StatusPanel.
        ShowAppHint(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

// Finds the operation whose shortcut is this one key without modifiers. The modifiers of the key
// press are not looked at: with an operation on F5, Ctrl+F5 finds it too, while one on Ctrl+R is
// never found here.
QAction* TMainFrame::OperationForKey(int key) const {
    for (QAction* action : FOperations) {
        if (action->shortcut().count() != 1)
            continue;
        QKeyCombination shortcut = action->shortcut()[0];
        if (shortcut.keyboardModifiers() == Qt::NoModifier && shortcut.key() == key)
            return action;
    }
    return nullptr;
}

bool TMainFrame::IsOperationShortcut(const QKeyEvent& key) const {
    // Compares the first stroke with its modifiers, so the beginning of a shortcut of several
    // strokes matches as well.
    for (QAction* action : FOperations)
        if (!action->shortcut().isEmpty() && action->shortcut()[0] == key.keyCombination())
            return true;
    return false;
}

bool TMainFrame::FormKeyDown(int key) {
    QAction* action = OperationForKey(key);
    if (!action)
        return false;
    // A disabled action does nothing when triggered, yet the key still counts as used and does not
    // reach the control.
    action->trigger();
    return true;
}

bool TMainFrame::eventFilter(QObject* watched, QEvent* e) {
    QEvent::Type type = e->type();
    // The filter sees the events of the whole application. The test for widgets leaves out the
    // window objects that get the same key first, so an operation does not run twice; the test of
    // the window leaves keys in dialogs alone.
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (OperationForKey(key->key())) {
            // The operation keys are the window's, ahead of Qt's own shortcut handling, so that
            // a modifier held with them does not matter.
            if (type == QEvent::ShortcutOverride) {
                // An accepted override makes Qt pass over its shortcuts and send an ordinary key
                // press, and that one runs the operation.
                e->accept();
                return true;
            }
            return FormKeyDown(key->key());
        }
        // Operations run from the keyboard only as above: a shortcut with modifiers (Ctrl+R)
        // is not one of Qt's shortcuts either, and the key goes to the focused control.
        if (type == QEvent::ShortcutOverride && IsOperationShortcut(*key)) {
            e->accept();
            return false;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TMainFrame::acFileNewExecute() {
    if (!ConfirmDiscard())
        return;
    FileCommand([this] { Document.NewFile(); });
}

void TMainFrame::acFileOpenExecute() {
    if (!ConfirmDiscard())
        return;
    if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty())
        return;
    QString file = OpenDialog->selectedFiles().first();
    FileCommand([&] { OpenParamFile(file); });
}

// A scheme from anywhere, a user's own one too, as a new parameter file.
void TMainFrame::acFileOpenSchemeExecute() {
    // Asked before the dialog, so that a user who wants to keep the changes need not choose a file
    // first.
    if (!ConfirmDiscard())
        return;
    const std::optional<std::string> scheme = ChooseScheme();
    if (!scheme)
        return;
    FileCommand([&] { NewFromScheme(Qt8(*scheme)); });
}

void TMainFrame::acFileSaveExecute() {
    FileCommand([this] { Document.SaveAs(false); });
}

void TMainFrame::acFileSaveAsExecute() {
    FileCommand([this] { Document.SaveAs(true); });
}

void TMainFrame::acFileCompareExecute() {
    // The open dialog serves this command too, titled as the command while it does.
    OpenDialog->setWindowTitle("Сравнить с файлом");
    const bool chosen =
        OpenDialog->exec() == QDialog::Accepted && !OpenDialog->selectedFiles().isEmpty();
    // Put back before the early return, since acFileOpenExecute shows the same dialog.
    OpenDialog->setWindowTitle("Открыть");
    if (!chosen)
        return;
    const std::string file = Std(OpenDialog->selectedFiles().first());
    // Comes before Load, so that a file refused here leaves an earlier comparison standing.
    CheckParamFileHoldsData(file);
    // The comparison reads the data tree, so edits still in the controls have to be there first.
    EditorPanel->StoreEditors();
    Compared.Load(file, Document.SchemeFile);
    // Remembered so that ShowComparison can tell when the document has moved on to another scheme.
    ComparedScheme = Document.SchemeFile;
    ShowComparison();
    ShowComparedCount();
}

void TMainFrame::ShowComparedCount() {
    // Needs a data tree: acFileCompare is disabled without one, and ComparedFieldsEdited tests for
    // it.
    const int differing = Compared.DifferingFields(*Document.DataRoot);
    ShowStatus(differing ? Qt8(Format("Отличающихся полей: %d", differing))
                         : QString("Отличий нет"));
}

// Runs after a comparison and after each rebuild of the tree. A comparison made under another
// scheme is dropped, and the pass over all items then takes its marks away.
void TMainFrame::ShowComparison() {
    if (Compared.Loaded() && Document.SchemeFile != ComparedScheme)
        Compared.Clear();
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        MarkComparedTreeNode(*it);
    MarkComparedEditors();
}

// An item is marked for a difference anywhere below it. Fields have no items of their own, so this
// is how the tree leads to them. The plain look is set as well, so a mark goes when the values
// agree again.
void TMainFrame::MarkComparedTreeNode(QTreeWidgetItem* item) {
    const bool differs = Compared.SubtreeDiffers(*NodeOf(item));
    QFont font = item->font(0);
    font.setBold(differs);
    item->setFont(0, font);
    item->setForeground(0, differs ? QBrush(Qt::darkRed) : QBrush());
    item->setToolTip(0, differs ? Qt8(Format("Отличается от файла %s", Compared.File().c_str()))
                                : QString());
}

void TMainFrame::ComparedFieldsEdited() {
    if (!Compared.Loaded() || !Document.DataRoot)
        return;
    // The marks compare the data tree, which the editors reach only when stored.
    EditorPanel->StoreEditors();
    MarkComparedEditors();
    // Only the selected nodes are marked again, and with them each ancestor up to the root,
    // because its mark covers the whole subtree.
    for (TDataNode* node : Selection)
        for (QTreeWidgetItem* item = TreeNodeOf(node); item; item = item->parent())
            MarkComparedTreeNode(item);
    ShowComparedCount();
}

void TMainFrame::MarkComparedEditors() {
    for (const auto& editor : EditorPanel->Editors) {
        // Editors without a node or a label have nothing to compare or to mark.
        if (!editor->Node || !editor->FieldLabel)
            continue;
        const bool differs = Compared.Differs(*editor->Node);
        QFont font = editor->FieldLabel->font();
        font.setBold(differs);
        editor->FieldLabel->setFont(font);
        // Dark red as in the tree; an empty palette gives the label its parent's colours back.
        QPalette palette;
        if (differs)
            palette.setColor(QPalette::WindowText, Qt::darkRed);
        editor->FieldLabel->setPalette(palette);
        QString tip;
        if (differs) {
            // A field without a counterpart in the other file shows "<нет>"; otherwise the tip
            // reads like "В файле b.hex: 12".
            const std::optional<std::string> other = Compared.OtherValue(*editor->Node);
            tip = Qt8(Format("В файле %s: %s", Compared.File().c_str(),
                             other ? other->c_str() : "<нет>"));
        }
        editor->FieldLabel->setToolTip(tip);
        editor->Control->setToolTip(tip);
    }
}

void TMainFrame::OpenGivenFile(const QString& file) {
    QFileInfo given(file);
    FileCommand([&] {
        // The suffix decides in any letter case, so "A.SCM" starts a new file from the scheme; any
        // other name opens as a parameter file. The full path keeps the document independent of
        // the current directory.
        if (given.suffix().compare("scm", Qt::CaseInsensitive) == 0)
            NewFromScheme(given.absoluteFilePath());
        else
            OpenParamFile(given.absoluteFilePath());
    });
    // Needed here because this does not run through the wrapper that CreateActions puts around
    // commands.
    UpdateActions();
}

void TMainFrame::NewFromScheme(const QString& schemeFile) {
    Document.NewFromScheme(Std(schemeFile));
}

void TMainFrame::OpenParamFile(const QString& file) {
    Document.OpenParamFile(Std(file));
}

// Inserts the schemes from the given position on and leaves the other items in place. In the
// submenu, which holds just its separator, the first goes in at 0 and the next at 1, so all stand
// above the separator; in an empty menu they are appended.
void TMainFrame::FillSchemeMenu(QMenu* menu, int position) {
    QStringList others;
    for (const QAction* item : menu->actions())
        others << item->text();
    // Mnemonics start from the captions already in the menu, so that the schemes get other keys
    // where possible.
    QSet<QChar> keys = MnemonicKeys(others);
    for (const QString& name : SchemeFiles()) {
        auto* item =
            new QAction(CaptionWithMnemonic(QFileInfo(name).completeBaseName(), keys), menu);
        // More than a hint: SchemeMenuItemClick reads the file from the status tip, so its text
        // must stay a plain name or path.
        item->setStatusTip(name);
        connect(item, &QAction::triggered, this, [this, item] { SchemeMenuItemClick(item); });
        menu->insertAction(menu->actions().value(position, nullptr), item);
        ++position;
    }
    // The user's own schemes after the program's, each by its full path.
    for (const QString& path : UserSchemeFiles()) {
        auto* item =
            new QAction(CaptionWithMnemonic(QFileInfo(path).completeBaseName(), keys), menu);
        item->setStatusTip(path);
        connect(item, &QAction::triggered, this, [this, item] { SchemeMenuItemClick(item); });
        menu->insertAction(menu->actions().value(position, nullptr), item);
        ++position;
    }
}

void TMainFrame::SchemeMenuItemClick(QAction* item) {
    if (!ConfirmDiscard())
        return;
    const QString tip = item->statusTip();
    // A bare name such as "a.scm" comes from the scheme folder and is completed with it; a full
    // path is a user's scheme and is taken as it is.
    QString scheme = QDir::isAbsolutePath(tip) ? tip : SchemeDir + "/" + tip;
    FileCommand([&] { NewFromScheme(scheme); });
    UpdateActions();
}

void TMainFrame::NewPopupPopup() {
    // Also deletes the old items, which belong to the popup.
    NewPopup->clear();
    FillSchemeMenu(NewPopup, 0);
}

void TMainFrame::acFileNew1Click() {
    // Every item but the separator that closes the submenu.
    QList<QAction*> items = FileNewMenu->actions();
    for (int i = 0; i + 1 < items.size(); ++i) {
        FileNewMenu->removeAction(items[i]);
        delete items[i];
    }
    FillSchemeMenu(FileNewMenu, 0);
}

std::optional<std::string> TMainFrame::ChooseScheme() {
    // Set each time, so the dialog starts in the program's scheme folder and not where it was
    // left.
    OpenSchemeDialog->setDirectory(SchemeDir);
    if (OpenSchemeDialog->exec() != QDialog::Accepted ||
        OpenSchemeDialog->selectedFiles().isEmpty())
        return std::nullopt;
    return Std(OpenSchemeDialog->selectedFiles().first());
}

std::optional<std::string> TMainFrame::AskParamFileName(const std::string& proposed) {
    SaveDialog->selectFile(Qt8(proposed));
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return std::nullopt;
    return Std(SaveDialog->selectedFiles().first());
}

void TMainFrame::BeginTreeUpdate() {
    // Stops painting while the tree is rebuilt. This is a switch and not a counter: the first
    // EndTreeUpdate turns painting on again, however often it was stopped.
    Tree->setUpdatesEnabled(false);
}

void TMainFrame::EndTreeUpdate() {
    Tree->setUpdatesEnabled(true);
    // No operation may start without a data tree (after a failed new or open).
    if (!Document.DataRoot)
        PluginHost->ClearOperations();
}

// Lets go of all pointers into the data tree, so it has to run while the old tree still exists.
// The editors go first.
void TMainFrame::ClearView() {
    EditorPanel->ClearEditors();
    Selection.clear();
    // Without the block, TreeChange could rebuild editors from nodes about to disappear. The
    // blocked signals are also why UpdateActions is called by hand at the end.
    Tree->blockSignals(true);
    Tree->clear();
    Tree->blockSignals(false);
    NameLabel->clear();
    DescLabel->clear();
    UpdateActions();
}

void TMainFrame::ShowTree() {
    if (!Document.DataRoot)
        return;
    // Adds to what the tree shows, so a former data tree has to be removed with ClearView first.
    QTreeWidgetItem* root = AddTreeNode(Document.DataRoot.get(), nullptr);
    // Selecting the root runs TreeChange, which fills Selection and builds the first editors.
    Tree->setCurrentItem(root);
    root->setExpanded(true);
    ShowComparison();
}

void TMainFrame::BuildOperations() {
    PluginHost->BuildOperations();
}

void TMainFrame::StoreEditors() {
    EditorPanel->StoreEditors();
}

// Negative when node1 comes first. Nodes without a scheme count as order 0, and for equal orders
// the result is `data`.
int TMainFrame::TreeCompare(const TDataNode* node1, const TDataNode* node2, int data) {
    int order1 = node1->Scheme ? node1->Scheme->Order : 0;
    int order2 = node2->Scheme ? node2->Scheme->Order : 0;
    int compare = order1 - order2;
    return compare != 0 ? compare : data;
}

TDataNode* TMainFrame::NodeOf(const QTreeWidgetItem* item) {
    return item ? static_cast<TDataNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* TMainFrame::TreeNodeOf(const TDataNode* node) const {
    // Walks all items. Null for a node without one, such as a field that is shown only in the
    // editor panel.
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

QTreeWidgetItem* TMainFrame::SelectedTreeNode() const {
    QTreeWidgetItem* item = Tree->currentItem();
    // The current item can be deselected, with Ctrl and a click for example; commands then have no
    // node to work on.
    return item && item->isSelected() ? item : nullptr;
}

// Adds the node and, by recursion, those of its descendants that the tree shows.
QTreeWidgetItem* TMainFrame::AddTreeNode(TDataNode* node, QTreeWidgetItem* parent) {
    SUITE_ASSERT(node->IsElement || node->Scheme);
    auto* item = new QTreeWidgetItem({Qt8(NodeCaption(*node))});
    item->setData(0, Qt::UserRole, QVariant::fromValue<void*>(node));
    int image = 0;
    if (node->IsElement)
        image = 2;
    else if (node->Scheme->NodeType == ntArray || node->Scheme->NodeType == ntList)
        image = 1;
    item->setIcon(0, ImageList1[image]);
    // Sorted among its siblings; after every sibling it does not sort before.
    int count = parent ? parent->childCount() : Tree->topLevelItemCount();
    int position = count;
    // Searched from the end, so that siblings of equal order keep the order in which they were
    // added. With orders 1 and 3 present, a new 2 passes the 3, stops at the 1 and goes in at
    // position 1.
    while (position > 0) {
        QTreeWidgetItem* sibling =
            parent ? parent->child(position - 1) : Tree->topLevelItem(position - 1);
        if (TreeCompare(NodeOf(sibling), node) <= 0)
            break;
        --position;
    }
    if (parent)
        parent->insertChild(position, item);
    else
        Tree->insertTopLevelItem(position, item);
    if (node->Children)
        for (const auto& child : *node->Children) {
            // Fields are left to the editor panel, and nodes without a name are not shown, nor is
            // anything below them. Elements without a scheme are always added.
            if (child->Scheme && (child->Scheme->Name.empty() || child->Scheme->IsLeaf()))
                continue;
            AddTreeNode(child.get(), item);
        }
    return item;
}

void TMainFrame::TreeChange() {
    QList<QTreeWidgetItem*> items = Tree->selectedItems();
    // With nothing selected the editors stay on the nodes they had.
    if (items.isEmpty())
        return;
    // Must come before Selection changes, since the pending edits belong to the nodes selected
    // until now.
    EditorPanel->StoreEditors();
    Selection.clear();
    for (QTreeWidgetItem* item : items)
        Selection.push_back(NodeOf(item));
    ShowNodeInfo(*Selection.front());
    // Of several selected nodes the first one decides which editors are built.
    EditorPanel->BuildEditors(Selection.front());
    MarkComparedEditors();
}

void TMainFrame::ShowNodeInfo(const TDataNode& node) {
    if (node.Scheme) {
        NameLabel->setText(Qt8(node.Scheme->Name));
        std::string desc = node.Scheme->Desc;
        if (node.IsLeaf() && Compared.Differs(node)) {
            const std::optional<std::string> other = Compared.OtherValue(node);
            // The other file's value follows the description, as in "Порт; в файле b.hex: 2";
            // without a description the "; " is left out.
            desc += Format("%sв файле %s: %s", desc.empty() ? "" : "; ", Compared.File().c_str(),
                           other ? other->c_str() : "<нет>");
        }
        // An element without a scheme of its own borrows the name from its list and shows its
        // caption below. For a node with neither, the labels keep their text.
        DescLabel->setText(Qt8(desc));
    } else if (node.IsElement && node.Parent && node.Parent->Scheme) {
        NameLabel->setText(Qt8(node.Parent->Scheme->Name));
        DescLabel->setText(Qt8(NodeCaption(node)));
    }
}

void TMainFrame::acLvlUpExecute() {
    QTreeWidgetItem* item = SelectedTreeNode();
    if (item && item->parent())
        Tree->setCurrentItem(item->parent());
}

void TMainFrame::acFileExitExecute() {
    // Goes through closeEvent, so unsaved changes and a running operation are dealt with there.
    close();
}

void TMainFrame::acHelpGuideExecute() {
    OpenOperatorGuide(Std(ProgramDir));
}

void TMainFrame::acHelpAboutExecute() {
    TAboutForm about(this);
    // The size has to be settled first, because centring takes half of it off the middle of the
    // screen.
    about.adjustSize();
    if (QScreen* screen = this->screen()) // centred on the screen, not on the window
        about.move(screen->availableGeometry().center() - about.rect().center());
    about.exec();
}

void TMainFrame::acListAddExecute() {
    QTreeWidgetItem* item = SelectedTreeNode();
    TDataNode* list = NodeOf(item);
    // UpdateActions enables the command for list nodes only, so anything else here is a
    // programming error.
    SUITE_ASSERT(list && list->Scheme && list->Scheme->NodeType == ntList);
    SUITE_ASSERT(list->Children.has_value());
    // The element goes to the end of the data first; the tree item then takes its address, which
    // holds when the container grows, as that stores smart pointers.
    list->Children->push_back(CreateElement(*list));
    QTreeWidgetItem* element = AddTreeNode(list->Children->back().get(), item);
    item->setExpanded(true);
    // Selecting the new element runs TreeChange, which stores the edits of the list and builds the
    // editors of the element.
    Tree->setCurrentItem(element);
    MarkModified();
}

void TMainFrame::acListDeleteExecute() {
    // Of several selected elements only the current one is deleted.
    QTreeWidgetItem* item = SelectedTreeNode();
    TDataNode* element = NodeOf(item);
    SUITE_ASSERT(element && element->Parent && element->Parent->Scheme &&
                 element->Parent->Scheme->NodeType == ntList);
    // Cleared and not stored: the edits go with the element, and the StoreEditors in TreeChange
    // must find no editor that still points to it.
    EditorPanel->ClearEditors();
    std::erase(Selection, element);
    // The tree selects a neighbour, as the user would expect: the next element, else the
    // previous one, else the list.
    QTreeWidgetItem* parent = item->parent();
    int index = parent->indexOfChild(item);
    // Looked up before the item is deleted, while its index still holds. With elements 0 to 2,
    // deleting 1 selects 2, deleting 2 selects 1, and deleting the only element selects the list.
    QTreeWidgetItem* neighbour = parent->child(index + 1);
    if (!neighbour)
        neighbour = index > 0 ? parent->child(index - 1) : parent;
    delete item;
    Tree->setCurrentItem(neighbour);
    // The data go last, when neither an item nor the selection refers to the element; its pointer
    // must not be used after the erase.
    auto& siblings = *element->Parent->Children;
    std::erase_if(siblings, [element](const auto& child) { return child.get() == element; });
    // The elements after it have moved up: their captions follow their positions.
    for (int i = 0; i < parent->childCount(); ++i)
        if (const TDataNode* node = NodeOf(parent->child(i)); node && node->IsElement)
            parent->child(i)->setText(0, Qt8(NodeCaption(*node)));
    MarkModified();
}

// Works out the enabled states anew from the current item, the data tree and FOperationRunning.
// Exit and help stay enabled during an operation; closeEvent decides there whether the window may
// close.
void TMainFrame::UpdateActions() {
    QTreeWidgetItem* item = SelectedTreeNode();
    const TDataNode* node = NodeOf(item);
    // While an operation runs no other command may start.
    const bool idle = !FOperationRunning;
    acFileNew->setEnabled(idle);
    acFileOpen->setEnabled(idle);
    acFileOpenScheme->setEnabled(idle);
    FileNewMenu->setEnabled(idle);
    acLvlUp->setEnabled(idle && item && item->parent());
    // Without a data tree there is nothing to save.
    acFileSave->setEnabled(idle && Document.DataRoot != nullptr);
    acFileSaveAs->setEnabled(idle && Document.DataRoot != nullptr);
    acFileCompare->setEnabled(idle && Document.DataRoot != nullptr);
    // Adding needs the list itself to be current, deleting one of its elements, so the two are not
    // enabled on the same node unless lists are nested.
    acListAdd->setEnabled(idle && node && node->Scheme && node->Scheme->NodeType == ntList);
    acListDelete->setEnabled(idle && node && node->Parent && node->Parent->Scheme &&
                             node->Parent->Scheme->NodeType == ntList);
    // Set by the idle state alone, so an operation disabled by other code is enabled again at the
    // next update.
    for (QAction* operation : FOperations)
        operation->setEnabled(idle);
}
