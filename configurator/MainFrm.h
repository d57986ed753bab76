#pragma once

#include "configurator/HostWindow.h"
#include "configurator/ParamDiff.h"
#include "configurator/ParamFiles.h"
#include "configurator/SettingsFile.h"

#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
class QIcon;
class QKeyEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TEditorPanel;
class TIniFile;

// The program's description and version, fixed at build time.
QString ProgramDescription();
QString ProgramVersion();
// The description, a blank and the version ("Конфигуратор 1.0.0").
QString GetVersionTitle();

// The configurator's main window: the parameter tree on the left, the editor panel on the
// right with the name and description strip below it, the file tool bar and the operation bar
// with the menu "Устройство" (filled by the plug-in host through IHostWindow), the status bar.
// The commands are public; the widgets are the window's own.
class TMainFrame : public QMainWindow, public IParamDocumentView, public IHostWindow {
public:
    // `programFile` is the running program's path: the settings file, the schemes and the
    // plug-in lie beside it.
    explicit TMainFrame(const QString& programFile, QWidget* parent = nullptr);
    ~TMainFrame() override;

    QString ProgramFile;
    QString ProgramDir; // without a trailing separator
    QString SchemeDir;  // the program's folder, or the installed schemes when it has none
    TSettingsLocation Settings;
    QString SettingsFile; // where the settings are written: Settings.FileName

    // ActionList1.
    QAction* acFileNew;
    QAction* acFileOpen;
    QAction* acFileOpenScheme; // "Открыть схему...": a new file on any scheme file
    QAction* acFileSave;
    QAction* acFileSaveAs;
    QAction* acFileCompare;
    QAction* acLvlUp;
    QAction* acFileExit;
    QAction* acHelpGuide;
    QAction* acHelpAbout;
    QAction* acListAdd;
    QAction* acListDelete;

    // The parameter file with its scheme and data tree (SchemeRoot, SchemeType, SchemeFile,
    // DataRoot, ParamFile, Untitled, Modified, the plug-in binding).
    TParamDocument Document;
    TComparedFile Compared;
    std::string ComparedScheme; // the scheme both files were read with
    // The editor panel on ScrollBox (Editors, Building).
    std::unique_ptr<TEditorPanel> EditorPanel;
    QList<QIcon> ImageList1; // 0-2 the tree's node pictures, 3 save, 4 new, 5 open, 6 up

    void acFileNewExecute();
    void acFileOpenExecute();
    void acFileOpenSchemeExecute();
    void acFileSaveExecute();
    void acFileSaveAsExecute();
    // "Сравнить с файлом...": another parameter file of the same scheme; the tree marks the nodes
    // whose fields differ from it, the panel each differing field with the other file's value.
    void acFileCompareExecute();
    void ShowComparison();
    // A tree node is marked when a field below it differs.
    void MarkComparedTreeNode(QTreeWidgetItem* item);
    void MarkComparedEditors();
    // "Отличающихся полей: %d" or "Отличий нет" in the status bar.
    void ShowComparedCount();
    // After an edit in the panel: its marks, the tree nodes above the edited fields and the
    // count follow at once.
    void ComparedFieldsEdited();
    void acLvlUpExecute();
    void acFileExitExecute();
    void acHelpGuideExecute();
    void acHelpAboutExecute();
    void acListAddExecute();
    void acListDeleteExecute();
    // Recomputes the enabled state of every action (the actions' Update handlers).
    void UpdateActions();

    // The file sequences of the document; they raise on error.
    void NewFromScheme(const QString& schemeFile);
    void OpenParamFile(const QString& file);
    // The schemes of the program's directory into `menu` from `position`, in the order the
    // file system lists them: caption the name without extension, hint the file name.
    void FillSchemeMenu(QMenu* menu, int position);
    void SchemeMenuItemClick(QAction* item);
    void NewPopupPopup();
    void acFileNew1Click();
    // "Сохранить изменения в файле %s?" when the document differs from its file: Yes saves,
    // No discards; false when the user cancelled or the save did not happen.
    bool ConfirmDiscard();

    // The sort of the tree: by "order", an element counting as 0; equal ones keep the order
    // in which they were added.
    static int TreeCompare(const TDataNode* node1, const TDataNode* node2, int data = 0);
    // The data node of a tree node.
    static TDataNode* NodeOf(const QTreeWidgetItem* item);
    // The widest editor panel of the scheme's containers.
    static int WidestPanel(const TSchemeNode& root);

    // IParamDocumentView: what the document asks of the window.
    void BeginTreeUpdate() override;
    void EndTreeUpdate() override;
    void ClearView() override;
    void ShowTree() override;
    void BuildOperations() override;
    void StoreEditors() override;
    void UpdateTitle() override;
    std::optional<std::string> ChooseScheme() override;
    std::optional<std::string> AskParamFileName(const std::string& proposed) override;

    // IHostWindow: what the plug-in host asks of the window.
    TParamDocument& ParamDocument() override { return Document; }
    QWidget* DialogOwner() override { return this; }
    void ClearOperations() override;
    void AddOperation(QAction* action, bool pictureOnly) override;
    QComboBox* AddDeviceList() override;
    QComboBox* DeviceList() const override;
    void AddDeviceCommand(QAction* action) override;
    std::optional<std::string> ReadSetting(const std::string& section,
                                           const std::string& key) override;
    void WriteSetting(const std::string& section, const std::string& key,
                      const std::string& value) override;
    void BeginOperation(bool showProgress, std::function<void()> cancel) override;
    void EndOperation() override;

    // A file given at the start (a file manager's "open"): a scheme (".scm") starts a new
    // parameter file, any other file is opened as a parameter file.
    void OpenGivenFile(const QString& file);

    // The "Autosave" section of the settings file. Until the stored placement has been applied
    // once (a start whose scheme failed) the placement and the device are not written, and the
    // last scheme only when one was asked for.
    void SaveSettings() override;
    void LoadSettings() override;
    // The device chosen and the window's placement.
    void WritePlacement(TIniFile& ini);
    // Writes the settings file; one that cannot be written is said once in the status bar.
    void KeepSettings(const TIniFile& ini);

    // UpdateTitle: caption "%s - %s" with the parameter file, "*" after it while the document
    // differs from its file, and GetVersionTitle().
    // The status bar shows the hint, or "Готов" when it is empty.
    void ShowAppHint(const QString& hint);
    // Shows a text in the status bar and paints it at once (the plug-in's status texts).
    void ShowStatus(const QString& text) override;

    // Shows an error in the application's standard error box; EAbort shows nothing.
    void ShowException(const std::exception& e) override;
    // Runs one command or event handler: an error ends it in the error box and the window goes
    // on. Returns false when it ended with an error.
    template <class F> bool Guarded(F&& command) {
        try {
            std::forward<F>(command)();
            return true;
        } catch (const std::exception& e) {
            ShowException(e);
            return false;
        }
    }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool FSettingsNoteShown = false; // said once that the settings could not be written
    void CreateActions();
    void CreateMenus();
    void CreateLayout();
    void CreateStatusBar();
    void CreateDialogs();
    // FormCreate's scheme: "LastSchema" when that file exists, else the first scheme of the
    // program's directory; none when there is neither.
    QString StartScheme() const;
    QStringList SchemeFiles() const;
    // The full paths of the schemes in the user's own scheme folder, by name.
    QStringList UserSchemeFiles() const;
    // A file command wrapped as SaveSettings, the command, LoadSettings (not run on error).
    template <class F> bool FileCommand(F&& command) {
        return Guarded([&] {
            SaveSettings();
            std::forward<F>(command)();
            LoadSettings();
        });
    }
    // The first-start size: room for the whole operation bar and the widest editor panel,
    // within the screen's available area.
    void FitToContent();
    void MarkModified();

    // The tree view (the data tree's containers and elements).
    QTreeWidgetItem* AddTreeNode(TDataNode* node, QTreeWidgetItem* parent);
    void TreeChange();
    void ShowNodeInfo(const TDataNode& node);
    // The tree node holding `node`, or null.
    QTreeWidgetItem* TreeNodeOf(const TDataNode* node) const;
    // The selected tree node that commands act on (the current one, when selected), or null.
    QTreeWidgetItem* SelectedTreeNode() const;

    // Runs an operation's action when its shortcut, without modifiers, is the key; true when
    // one ran.
    bool FormKeyDown(int key);
    QAction* OperationForKey(int key) const;
    // Whether the pressed combination is some operation's shortcut (with its modifiers).
    bool IsOperationShortcut(const QKeyEvent& key) const;
    int TreeWidth() const;
    void SetTreeWidth(int width);

    // Components.
    QWidget* CoolBar;
    QToolBar* ToolBar1;
    QToolButton* FileNewButton;
    QToolBar* OPToolBar; // the operations and the device list
    QTreeWidget* Tree;
    QSplitter* Splitter2; // between Tree and RightPanel
    QWidget* RightPanel;
    QSplitter* Splitter1; // between ScrollBox and Panel1
    QScrollArea* ScrollBox;
    QWidget* EditorHost; // the scroll box's content: the editor rows are placed on it
    QFrame* Panel1;      // the name and description strip
    QLabel* NameLabel;
    QLabel* DescLabel;
    QLabel* StatusPanel;
    QProgressBar* ProgressBar; // shown while parameters are read or written
    QPushButton* CancelButton; // "Прервать"
    QMenu* FileMenu;
    QMenu* FileNewMenu; // the "Создать" submenu of the main menu
    QMenu* DeviceMenu;  // "Устройство": every operation of the scheme
    QMenu* HelpMenu;
    QMenu* NewPopup; // the drop-down of the "Создать" tool button
    QMenu* ItemPopup;
    QFileDialog* OpenDialog;
    QFileDialog* SaveDialog;
    QFileDialog* OpenSchemeDialog;

    // The data nodes of the selected tree nodes, in selection order; not owned.
    std::vector<TDataNode*> Selection;
    // The operations, the device list and the plug-in's status texts.
    std::unique_ptr<IPluginHost> PluginHost;
    // The operations in their order, hidden ones included; owned by the host.
    QList<QAction*> FOperations;
    // The keys of the operations' mnemonics and of the window's own (menus, "Прервать").
    QSet<QChar> FOperationKeys;
    QComboBox* FDeviceList = nullptr;
    QAction* FDeviceCommandsSeparator = nullptr; // in DeviceMenu, before the host's commands

    int FTreeWidth = 281;
    bool FLaidOut = false;
    bool FSettingsApplied = false;
    bool FOperationRunning = false;
    bool FCloseAfterOperation = false;
    std::function<void()> FCancelOperation;
};
