#pragma once

// What the calibration, coefficient and ADC dialogs share: the radio group, the number key
// filter, centring on the desktop, the busy cursor, the standard error box, and a device
// exchange that runs beside the window so that it keeps painting.

#include "plugin/DeviceRegisters.h"

#include <QGroupBox>
#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

class QButtonGroup;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QStatusBar;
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

// The status bar of the measurements and cuts dialogs: no size grip, and one panel "Состояние" of
// a fixed width that shows the state of the exchange.
QStatusBar* CreateStatusBar(QLabel*& statusPanel);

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

// Calls from a worker thread into the thread of a window: a sent call waits until the window has
// run it (a window message sent synchronously), a posted one does not. What a call carries is
// handed over under a standard mutex, so that the handover is plain to the thread checkers too;
// the window's thread runs the calls in the order they came, whenever it serves its events.
class TWindowCalls : public QObject {
public:
    explicit TWindowCalls(QObject* window);
    void Send(std::function<void()> call);
    void Post(std::function<void()> call);

protected:
    bool event(QEvent* event) override;

private:
    uint64_t Queue(std::function<void()> call);

    std::mutex FLock;
    std::condition_variable FRan;
    std::deque<std::function<void()>> FCalls;
    uint64_t FQueued = 0;
    uint64_t FDone = 0;
};

// Runs a device exchange on a thread of its own and waits for it while the window keeps
// painting; user input waits until it is done, as it would behind a busy window. What the
// exchange raises is raised here.
void RunExchange(const std::function<void()>& exchange);

// The device of the current operation with its address and frame mode; raises "Соединение не
// установлено" when there is none or it is not connected.
TRegisterTarget ConnectedTarget();
