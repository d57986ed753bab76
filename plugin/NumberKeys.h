#pragma once

// The keys of the plug-in's and the metrology program's device dialogs: the key filter of the
// number edits, and Enter that never presses a button.

#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

// A key typed into a number edit: digits, ",", ".", "-" and backspace pass, every other
// character is dropped; keys that type no character (cursor keys, shortcuts) pass. The rule
// looks at the key alone, never at the edit's text, so a field that holds "1E-5" or "INF" from
// an earlier write-back still takes every key it allows.
bool NumberKeyPasses(const QKeyEvent& event);
// Calls `passes` for each key pressed in the edit; a key it refuses never reaches the edit.
void SetKeyPress(QLineEdit* edit, std::function<bool(const QKeyEvent&)> passes);

// No push button of the dialog is its default button or becomes one when it takes the focus:
// Enter in an edit presses nothing, so a device or file write never starts from a key meant for
// the edit. The buttons still take the mouse, Space and their shortcuts. Call it once the
// dialog's buttons exist.
void NoDefaultButtons(QWidget* dialog);
