#pragma once

// How a polling window shows values left from an earlier cycle: their text in grey, and the
// time of their cycle in a status bar field of its own.

#include <QColor>

class QLabel;
class QWidget;

QColor StaleTextColor();
// The text of the widget (a label's, or a line edit's) in grey, or as its palette had it.
void MarkTextStale(QWidget* widget, bool stale);
// The status bar field for "Данные от 18:14:23", wide enough for that text, empty meanwhile.
QLabel* CreateDataTimeLabel();
