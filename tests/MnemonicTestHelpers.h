#pragma once

// Reading a window's mnemonics as the keyboard meets them: which controls have a caption but no
// Alt+letter, and which two answer the same key. A window's own controls, its menu bar's menus
// and the labels of its inputs share the keys of the window; each pop-up menu has keys of its own.

#include "Shared/Forms/Mnemonics.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <vector>

// What a caption is, for the problems' texts: kind, object name and caption.
inline QString CaptionOwner(const QObject* owner, const QString& caption) {
    return QString("%1 %2 \"%3\"")
        .arg(owner->metaObject()->className(), owner->objectName(), caption);
}

// Adds `caption` to the keys taken, or its problem: no mnemonic, or the key of another caption.
inline void TakeMnemonic(const QString& owner, const QString& caption, QMap<QChar, QString>& keys,
                         QStringList& problems) {
    const QChar letter = MnemonicOf(caption);
    if (letter.isNull()) {
        problems << "no mnemonic: " + owner;
        return;
    }
    const QChar key = MnemonicKey(letter);
    if (keys.contains(key))
        problems << QString("one key %1: %2 and %3").arg(key).arg(keys[key], owner);
    else
        keys[key] = owner;
}

// An input a label leads to: it takes the focus from the keyboard and can be edited.
inline bool IsInput(const QWidget* w) {
    if (!w || !(w->focusPolicy() & Qt::TabFocus))
        return false;
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w))
        return !memo->isReadOnly();
    return true;
}

// The menu's items: each has a mnemonic, no two on one key.
inline QStringList MenuMnemonicProblems(const QMenu& menu) {
    QStringList problems;
    QMap<QChar, QString> keys;
    for (QAction* item : menu.actions())
        if (!item->isSeparator())
            TakeMnemonic(QString("menu \"%1\" item \"%2\"").arg(menu.title(), item->text()),
                         item->text(), keys, problems);
    return problems;
}

// The window's buttons with a caption (a picture-only one has none), check boxes, labels of
// inputs, groups of radio buttons and its menu bar's menus: each has a mnemonic, no two on one
// key; then every pop-up menu of the window as MenuMnemonicProblems does. A radio button in a
// group whose title has a mnemonic is reached by that one and the arrow keys. The controls
// under `apart` are left out.
inline QStringList MnemonicProblems(QWidget& window, const std::vector<const QWidget*>& apart) {
    QStringList problems;
    QMap<QChar, QString> keys;
    auto own = [&](const QWidget* w) {
        return w->window() == &window &&
               std::none_of(apart.begin(), apart.end(),
                            [w](const QWidget* a) { return a && a->isAncestorOf(w); });
    };
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        if (own(bar))
            for (QAction* menu : bar->actions())
                TakeMnemonic(QString("menu bar \"%1\"").arg(menu->text()), menu->text(), keys,
                             problems);
    std::vector<const QGroupBox*> groupsWithKey;
    for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
        if (!own(group))
            continue;
        bool radios = false;
        for (QRadioButton* radio : group->findChildren<QRadioButton*>())
            radios = radios || MnemonicOf(radio->text()).isNull();
        if (radios || !MnemonicOf(group->title()).isNull()) {
            TakeMnemonic(CaptionOwner(group, group->title()), group->title(), keys, problems);
            groupsWithKey.push_back(group);
        }
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!own(button) || ShownText(button->text()).isEmpty())
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            continue;
        if (qobject_cast<QRadioButton*>(button) && MnemonicOf(button->text()).isNull() &&
            std::find(groupsWithKey.begin(), groupsWithKey.end(),
                      qobject_cast<QGroupBox*>(button->parentWidget())) != groupsWithKey.end())
            continue;
        TakeMnemonic(CaptionOwner(button, button->text()), button->text(), keys, problems);
    }
    for (QLabel* label : window.findChildren<QLabel*>())
        if (own(label) && IsInput(label->buddy()))
            TakeMnemonic(CaptionOwner(label, label->text()), label->text(), keys, problems);
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        // A menu is a window of its own; it is this window's when what it opens from is.
        const QWidget* from = menu->parentWidget();
        while (qobject_cast<const QMenu*>(from))
            from = from->parentWidget();
        if (from && own(from))
            problems << MenuMnemonicProblems(*menu);
    }
    return problems;
}

inline QStringList MnemonicProblems(QWidget& window, const QWidget* apart = nullptr) {
    return MnemonicProblems(window, std::vector<const QWidget*>{apart});
}

// Alt and the letter, typed at `focus` as the keyboard types them: Qt's shortcuts see the keys
// before the control does. A button so pressed clicks a moment later.
inline void PressMnemonic(QWidget* focus, QChar letter) {
    QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(letter.toUpper().unicode()), QString(letter),
                        Qt::AltModifier);
}
