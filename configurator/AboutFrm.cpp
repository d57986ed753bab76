/*
 * Builds the About box and the system information dialog it opens. Both lay out their widgets in
 * the constructor and close through accept(). A click on the system button runs the second dialog
 * modally over the first, and its text is gathered at that moment by SystemInfoText() from Qt,
 * uname and two /proc files. Facts that are checked and found missing lose their line, so the
 * report can be shorter on some machines.
 */
#include "configurator/AboutFrm.h"

#include "configurator/MainFrm.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

#include <sys/utsname.h>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutForm");
    setWindowTitle("О программе");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ProgramIcon = new QLabel(this);
    QIcon icon = QApplication::windowIcon();
    // A program without a window icon gets the style's computer icon, so the label is not left
    // blank.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    ProgramIcon->setPixmap(icon.pixmap(32, 32));
    ProgramIcon->setAlignment(Qt::AlignTop);
    top->addWidget(ProgramIcon);
    QString version = ProgramVersion();
    ProductName = new QLabel(
        version.isEmpty() ? ProgramDescription() : ProgramDescription() + " " + version, this);
    ProductName->setObjectName("ProductName");
    top->addWidget(ProductName, 1);
    layout->addLayout(top);

    auto* buttons = new QHBoxLayout;
    SystemInfoButton = new QPushButton("О &системе...", this);
    // Push buttons in a dialog are auto-default, and would take over Enter when focused. Switched
    // off here, Enter keeps pressing OK, the default button.
    SystemInfoButton->setAutoDefault(false);
    OKButton = new QPushButton("&ОК", this);
    OKButton->setDefault(true);
    buttons->addWidget(SystemInfoButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(SystemInfoButton, &QPushButton::clicked, this, [this] { SystemInfoButtonClick(); });
    setMinimumWidth(320);
}

void TAboutForm::SystemInfoButtonClick() {
    TSystemInfoDialog dialog(this);
    // exec() blocks until the dialog is closed, so a local object lives long enough and is gone on
    // return.
    dialog.exec();
}

namespace {

// The first value of "key : value" lines in a /proc file, or empty.
QString ProcValue(const QString& file, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QTextStream in(&f);
    // readLine() gives a null string at the end of the file but a merely empty one for a blank
    // line, so the blank lines between processors in /proc/cpuinfo do not stop the search.
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        int colon = line.indexOf(':');
        // The key is trimmed because cpuinfo pads it with tabs before the colon. Returning at the
        // first match matters there too, as the same keys repeat for each processor.
        if (colon > 0 && line.left(colon).trimmed() == key)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

QString SystemInfoText() {
    QStringList lines;
    lines << "Система: " + QSysInfo::prettyProductName();
    utsname system{};
    if (uname(&system) == 0)
        lines << QString("Ядро: %1 %2").arg(system.sysname, system.release);
    lines << "Архитектура: " + QSysInfo::currentCpuArchitecture();
    lines << "Имя компьютера: " + QSysInfo::machineHostName();
    // Some architectures have no "model name" in cpuinfo; the value is then empty and the line is
    // left out.
    QString cpu = ProcValue("/proc/cpuinfo", "model name");
    if (!cpu.isEmpty())
        lines << "Процессор: " + cpu;
    lines << "Число процессоров: " + QString::number(QThread::idealThreadCount());
    QString memory = ProcValue("/proc/meminfo", "MemTotal"); // "24680700 kB"
    // The suffix check also covers an empty value. "24680700 kB" loses its last three characters
    // and is divided by 1024 in whole numbers, giving 24102.
    if (memory.endsWith(" kB"))
        lines << QString("Память: %1 МБ").arg(memory.chopped(3).toLongLong() / 1024);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        lines << QString("Экран: %1 x %2").arg(screen->size().width()).arg(screen->size().height());
    lines << "Qt: " + QString(qVersion());
    return lines.join('\n');
}

TSystemInfoDialog::TSystemInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("SystemInfoDialog");
    setWindowTitle("О системе");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(SystemInfoText(), this);
    text->setReadOnly(true);
    text->setObjectName("SystemInfoText");
    layout->addWidget(text);
    auto* close = new QPushButton("&Закрыть", this);
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(480, 260);
}
