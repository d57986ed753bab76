#pragma once

// Driving the calibration, coefficient and ADC dialogs as a user would: their controls by name
// or text, and the message boxes they show.

#include "configurator/WindowTestHelpers.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRadioButton>

// Answers the message box shown while the object lives with OK and keeps its caption, text and
// icon.
class TBoxAnswer {
public:
    TBoxAnswer() {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Timer.stop();
            Caption = box->windowTitle();
            Text = box->text();
            Icon = box->icon();
            box->accept();
        });
        Timer.start();
    }
    bool Answered() const { return !Timer.isActive(); }

    QString Caption, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;

private:
    QTimer Timer;
};

template <class T> T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(nullptr, child) << name;
    return child;
}

inline QRadioButton* Radio(QWidget* parent, const QString& text) {
    for (QRadioButton* r : parent->findChildren<QRadioButton*>())
        if (r->text() == text)
            return r;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

// The accessible names of the dialog's controls, by their text or object name.
inline QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Every control of the dialog (buttons, edits, groups, bars, memos) has an accessible name;
// returns them in the order of the dialog's children.
inline QStringList ControlNames(QWidget* dialog) {
    QStringList names;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->focusPolicy() && !w->inherits("QGroupBox") && !w->inherits("QProgressBar"))
            continue;
        if (w->inherits("QScrollBar") || w->parentWidget()->inherits("QAbstractScrollArea"))
            continue;
        QString name = AccessibleName(w);
        EXPECT_FALSE(name.isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
        names << name;
    }
    return names;
}

// Types each character as a key press and release, letters of any alphabet included.
inline void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}
