#pragma once

// The key filter of the number edits, shared by the plug-in's dialogs and the metrology
// program's calibration dialog.

#include <functional>

class QKeyEvent;
class QLineEdit;

// A key typed into a number edit: digits, ",", ".", "-" and backspace pass, every other
// character is dropped; keys that type no character (cursor keys, shortcuts) pass. The rule
// looks at the key alone, never at the edit's text, so a field that holds "1E-5" or "INF" from
// an earlier write-back still takes every key it allows.
bool NumberKeyPasses(const QKeyEvent& event);
// Calls `passes` for each key pressed in the edit; a key it refuses never reaches the edit.
void SetKeyPress(QLineEdit* edit, std::function<bool(const QKeyEvent&)> passes);
