#pragma once

// What the calibration, coefficient and ADC dialogs share: the radio group, the number key
// filter, centring on the desktop, the busy cursor, the standard error box, and a device
// exchange that runs beside the window so that it keeps painting.

#include "Shared/Forms/WindowCalls.h"
#include "plugin/DeviceRegisters.h"
#include "plugin/ExchangeRun.h"
#include "plugin/NumberKeys.h"

#include <QGroupBox>
#include <QObject>
#include <QStringList>

#include <exception>
#include <functional>
#include <span>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWidget;

// A titled group of radio buttons, one selected, chosen by position.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);
    TRadioGroup(const QString& title, std::span<const char* const> items,
                QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QButtonGroup* FButtons;
};

// The status bar of the measurements and cuts dialogs: no size grip, and one panel of a fixed
// width that shows the state of the exchange (described as "Состояние").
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

// The device of the current operation with its address and frame mode; raises "Соединение не
// установлено" when there is none or it is not connected.
TRegisterTarget ConnectedTarget();

// Runs an exchange with the current operation's device beside the dialog (RunExchange with a
// break-off): the dialog paints under the busy cursor, `button` says what goes on ("Чтение...")
// and the dialog's buttons are disabled meanwhile; Esc or closing the dialog breaks the
// exchange off and closes it (the device is closed when the operation ends).
void RunDeviceExchange(QWidget* dialog, QPushButton* button, const QString& doing,
                       const std::function<void()>& exchange);
