#pragma once

// What a screen reader finds on a widget, read through the accessibility interface that Qt
// gives the platform's accessibility bus.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

// The widget's accessible name, as a screen reader reads it.
inline QString ScreenReaderName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The names of the widgets that label this one ("label for"), as a screen reader reads them
// before its name.
inline QStringList ScreenReaderLabels(QWidget* widget) {
    QStringList names;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return names;
    for (const auto& [label, relation] : face->relations(QAccessible::Label))
        names << label->text(QAccessible::Name);
    return names;
}
