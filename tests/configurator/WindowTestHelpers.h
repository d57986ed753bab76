#pragma once

// Helpers for the configurator's window tests: the application object, a program folder of
// its own for every test, and answering modal dialogs the way a user would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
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
        answer(modal);
    });
    timer->start();
}
