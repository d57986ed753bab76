#pragma once

// Helpers for the configurator's window tests: the application object, a program folder of
// its own for every test, and answering modal dialogs the way a user would.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        App = new QApplication(argc, argv);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void TearDown() override {
        delete App;
        App = nullptr;
    }
    QApplication* App = nullptr;
};

// A folder standing for the program's directory: the program file "configurator" (never
// run), its settings file and whatever schemes the test puts there.
class TProgramFolder {
public:
    TProgramFolder() { EXPECT_TRUE(Dir.isValid()); }
    QString Path(const QString& name) const { return Dir.filePath(name); }
    QString ProgramFile() const { return Path("configurator"); }
    QString SettingsFile() const { return Path("configurator.ini"); }
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Read(const QString& name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir Dir;
};

// A scheme of the shapes the window has to show: every editor kind, hexadecimal and offset
// fields, a formula that enables one field from another, a selector with two groups, a list
// and an array, siblings sorted by "order".
inline const char* const TestScheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<Object name="Прибор" type="TEST">
  <Object name="Общие" desc="Общие параметры прибора" order="2">
    <UInt16 name="Адрес" desc="Сетевой адрес" format="Hex=TRUE" def="10"/>
    <UInt8 name="Номер" offs="1" def="0"/>
    <UInt32 name="Код" format="Hex=TRUE" def="4000000000" sep="Служебные"/>
    <UInt8 name="Флаг" ctrl="Check" sep=""/>
    <UInt8 name="Уровень" ctrl="Radio" enum="Low;High=10" def="10"/>
    <UInt8 name="Тип" ctrl="Combo" enum="A;B;C" def="7"/>
    <Float name="Коэффициент" def="1,5"/>
    <UInt8 name="" def="170"/>
  </Object>
  <Object name="Режимы" order="1">
    <UInt8 name="Mode" ctrl="Combo" enum="Off;On"
           onchange='SetEnabled(GetValue("Mode") &lt;&gt; "Off", "Level")'/>
    <UInt8 name="Level" def="3"/>
    <UInt8 name="Полярность" ctrl="Radio" enum="Прямая;Обратная" def="5"/>
  </Object>
  <Object name="Каналы" order="3">
    <UInt8 name="Выбор" ctrl="Combo" enum="A=2;B=5" groups="Первая;Вторая" def="2"/>
    <UInt32 name="Ширина" group="0" def="1"/>
    <UInt16 name="Высота" group="1" def="2"/>
    <UInt8 name="Глубина" group="1" def="3"/>
  </Object>
  <List name="Записи" offs="1" order="4">
    <UInt8 name="Значение" def="5"/>
    <UInt16 name="Время" def="6"/>
  </List>
  <Array name="Массив" size="3" offs="1" order="4">
    <UInt16 name="Ячейка"/>
  </Array>
</Object>
)";

// Calls `answer` with the next modal dialog as soon as it is shown (polled from the event
// loop that the dialog runs); the answer must close it.
inline void WhenModal(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> shown(modal);
        answer(modal);
        // A dialog that the answer failed to close would block the test for good.
        if (auto* dialog = qobject_cast<QDialog*>(shown.data()); dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the dialog \"" << dialog->windowTitle().toStdString()
                          << "\" stayed open";
            dialog->reject();
        }
    });
    timer->start();
}

// Types `path` into a file dialog's name box and presses Enter. The dialog takes a file
// selected in its list over the typed name; the proposed file is selected there once its folder
// has loaded, and typing deselects it only while the name box has the focus, neither of which is
// certain at this moment. So the list's selection is cleared first.
inline void AcceptFileDialog(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    name->setText(path);
    dialog->findChild<QAbstractItemView*>("listView")->clearSelection();
    QTest::keyClick(name, Qt::Key_Return);
}

// Calls `answer` with the next pop-up menu as soon as it is shown; the answer must close it.
inline void WhenModalMenu(std::function<void(QMenu*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(menu);
    });
    timer->start();
}

// The controls under `root` that are shown but have no accessible name: a screen reader or a
// test robot could not find them by their text. Each as its class and object name.
inline QStringList UnnamedControls(const QWidget& root) {
    QStringList unnamed;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // The text field inside a spin box is the spin box's, which carries the name.
        if (!w->isVisibleTo(&root) || !w->focusPolicy() ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
            !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w) &&
            !qobject_cast<QAbstractItemView*>(w))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString(w->metaObject()->className()) + " " + w->objectName();
    }
    return unnamed;
}

// A part of a window found by its object name, as a test robot finds it.
template <class T> T* Part(const QObject& window, const char* name) {
    T* part = window.findChild<T*>(name);
    EXPECT_NE(nullptr, part) << name;
    return part;
}
