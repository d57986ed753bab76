#pragma once

// What the calibration, coefficient and ADC dialogs share: the radio group, the number key
// filter, centring on the desktop, the busy cursor, the standard error box, and a device
// exchange that runs beside the window so that it keeps painting.

#include "plugin/DeviceRegisters.h"

#include <QGroupBox>
#include <QStringList>

#include <exception>
#include <functional>

class QButtonGroup;
class QKeyEvent;
class QLineEdit;
class QWidget;

// A titled group of radio buttons, one selected, chosen by position.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QButtonGroup* FButtons;
};

// A key typed into a number edit: digits, ",", ".", "-" and backspace pass, every other
// character is dropped; keys that type no character (cursor keys, shortcuts) pass.
bool NumberKeyPasses(const QKeyEvent& event);
// Calls `passes` for each key pressed in the edit; a key it refuses never reaches the edit.
void SetKeyPress(QLineEdit* edit, std::function<bool(const QKeyEvent&)> passes);

// Moves a window without parent to the centre of its screen.
void CentreOnDesktop(QWidget* window);

// The busy cursor for as long as the object lives.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The standard error display: a message box with the error's text, captioned with the
// application's title.
void ShowStandardError(QWidget* parent, const std::exception& error);
// Runs a command handler and shows what it raises in the standard error display.
void RunGuarded(QWidget* parent, const std::function<void()>& handler);

// Runs a device exchange on a thread of its own and waits for it while the window keeps
// painting; user input waits until it is done, as it would behind a busy window. What the
// exchange raises is raised here.
void RunExchange(const std::function<void()>& exchange);

// The device of the current operation with its address and frame mode; raises "Соединение не
// установлено" when there is none or it is not connected.
TRegisterTarget ConnectedTarget();
