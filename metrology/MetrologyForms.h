#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

class IMetrologyHost;
class QButtonGroup;
class QDialog;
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

// Runs one of the calibration and write dialogs' writes (MetrologyWrites) beside the window,
// which keeps painting: `write` gets the `started` to hand on, which has the main window show
// `status` in its status bar as the request goes out, without waiting for it. The busy cursor
// shows meanwhile; Esc or closing the dialog breaks the write off and closes it (the polling then
// opens the port again).
void RunWrite(QDialog* dialog, IMetrologyHost& host, const char* status,
              const std::function<void(const std::function<void()>& started)>& write);
