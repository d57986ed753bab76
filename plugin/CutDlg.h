#pragma once

// The cuts dialog: triggers a cut (a snapshot of the 22 quantities that the device freezes on
// command) and reads it back, on the dialog's own thread.

#include <QDialog>

#include <string>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;
class QToolButton;
class TQuantityGrid;

class TCutDialog : public QDialog {
public:
    explicit TCutDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateControls();
    void FormShow();
    void FormActivate();
    // With the dialog as sender, reads the latest cut; with acNew, triggers a new one first.
    void acNewExecute(QObject* sender);
    void ReadCut(bool trigger);
    void ShowStatus(const std::string& text);

    bool FShown = false;
    bool FActivated = false;
    // The dialog's own error box takes the activation away; getting it back as the box closes
    // reads nothing.
    bool FOwnBoxShown = false;
    int FOwnBoxes = 0; // the boxes shown so far
    bool FBusy = false;

    TQuantityGrid* Grid;
    QToolBar* ToolBar1;
    QAction* acNew;
    QToolButton* RefreshToolButton;
    QStatusBar* StatusBar;
    QLabel* StatusPanel; // the status bar's one panel
};
