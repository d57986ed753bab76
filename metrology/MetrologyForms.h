#pragma once

#include <QString>

#include <exception>
#include <initializer_list>
#include <span>
#include <string>

class QButtonGroup;
class QGroupBox;
class QWidget;

// Pieces that the metrology windows share.

// The application's title: the main window's caption and the caption of its error boxes.
extern const char* const ApplicationTitle;

inline QString Qt8(const std::string& text) {
    return QString::fromStdString(text);
}

// The application's standard error box: the error's text, captioned with the application title.
void ShowErrorBox(QWidget* parent, const std::exception& e);

// The hourglass while it lives (on every path out of a command).
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// A radio group: a group box named `name` with one radio button per item, the first checked;
// the button group gives the checked index.
QGroupBox* CreateRadioGroup(QWidget* parent, const char* name, const char* title,
                            std::span<const char* const> items, QButtonGroup*& buttons);
QGroupBox* CreateRadioGroup(QWidget* parent, const char* name, const char* title,
                            std::initializer_list<const char*> items, QButtonGroup*& buttons);
