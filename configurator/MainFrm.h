#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

#include <exception>
#include <utility>

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
class QIcon;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TIniFile;

// The program's description and version, fixed at build time.
QString ProgramDescription();
QString ProgramVersion();
// The description, a blank and the version ("Конфигуратор 1.0.0").
QString GetVersionTitle();

// The configurator's main window: the parameter tree on the left, the editor panel on the
// right with the name and description strip below it, the file tool bar and the operation
// tool bar (filled by the plug-in host), the status bar. The components and the commands are
// public so that the plug-in host can reach them.
class TMainFrame : public QMainWindow {
public:
    // `programFile` is the running program's path: the settings file, the schemes and the
    // plug-in lie beside it.
    explicit TMainFrame(const QString& programFile, QWidget* parent = nullptr);
    ~TMainFrame() override;

    QString ProgramFile;
    QString ProgramDir;   // without a trailing separator
    QString SettingsFile; // ProgramFile with the extension ".ini"

    // Components.
    QWidget* CoolBar;
    QToolBar* ToolBar1;
    QToolButton* FileNewButton;
    QToolBar* OPToolBar; // the plug-in host's buttons and device list
    QTreeWidget* Tree;
    QSplitter* Splitter2; // between Tree and RightPanel
    QWidget* RightPanel;
    QSplitter* Splitter1; // between ScrollBox and Panel1
    QScrollArea* ScrollBox;
    QWidget* EditorHost; // the scroll box's content: the editor rows are placed on it
    QFrame* Panel1;
    QLabel* NameLabel;
    QLabel* DescLabel;
    QLabel* StatusPanel;
    QMenu* FileMenu;
    QMenu* FileNewMenu; // the "Создать" submenu of the main menu
    QMenu* HelpMenu;
    QMenu* NewPopup; // the drop-down of the "Создать" tool button
    QMenu* ItemPopup;
    QFileDialog* OpenDialog;
    QFileDialog* SaveDialog;
    QFileDialog* OpenSchemeDialog;
    QList<QIcon> ImageList1; // 0-2 the tree's node pictures, 3 save, 4 new, 5 open, 6 up
    QList<QIcon> OPImageList;

    // ActionList1.
    QAction* acFileNew;
    QAction* acFileOpen;
    QAction* acFileSave;
    QAction* acFileSaveAs;
    QAction* acLvlUp;
    QAction* acFileExit;
    QAction* acHelpAbout;
    QAction* acListAdd;
    QAction* acListDelete;

    void acLvlUpExecute();
    void acFileExitExecute();
    void acHelpAboutExecute();
    // Recomputes the enabled state of every action (the actions' Update handlers).
    void UpdateActions();

    // The "Autosave" section of the settings file.
    void SaveSettings();
    void LoadSettings();

    // Caption "%s - %s" with ParamFile and GetVersionTitle().
    void UpdateTitle();
    // The status bar shows the hint, or "Готов" when it is empty.
    void ShowAppHint(const QString& hint);
    // Shows a text in the status bar and paints it at once (the plug-in's status texts).
    void ShowStatus(const QString& text);

    // The control named "DeviceComboBox" (any case) among OPToolBar's children, or null.
    QComboBox* DeviceCombo() const;

    // Shows an error in the application's standard error box; EAbort shows nothing.
    void ShowException(const std::exception& e);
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

    QString ParamFile;
    bool Untitled = false;
    QString SchemeFile;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateLayout();
    void CreateDialogs();
    // Runs an operation button's action when its shortcut, without modifiers, is the key;
    // true when one ran.
    bool FormKeyDown(int key);
    QAction* OperationForKey(int key) const;
    int TreeWidth() const;
    void SetTreeWidth(int width);

    int FTreeWidth = 281;
};
