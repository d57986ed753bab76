#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The About box: the program's icon, its title and version, "&ОК" and a button that shows the
// machine's system information.
class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QPushButton* OKButton;
    QPushButton* SystemInfoButton;

    void SystemInfoButtonClick();
};

// The dialog "О системе": what a user reports about the machine (system, kernel, processor,
// memory, screen), read-only and selectable so it can be copied.
class TSystemInfoDialog : public QDialog {
public:
    explicit TSystemInfoDialog(QWidget* parent = nullptr);
};

// The lines shown in "О системе".
QString SystemInfoText();
