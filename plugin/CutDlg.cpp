#include "plugin/CutDlg.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "plugin/DialogSupport.h"
#include "plugin/MeasureIO.h"
#include "plugin/QuantityGrid.h"
#include "plugin/TAVRDispatch.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const int ActivationWait = 300; // ms

} // namespace

TCutDialog::TCutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("CutDialog");
    setWindowTitle("Срезы");
    CreateControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TCutDialog::CreateControls() {
    ToolBar1 = new QToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    acNew = new QAction("Новый срез", this);
    acNew->setObjectName("acNew");
    acNew->setToolTip("Новый срез");
    connect(acNew, &QAction::triggered, this, [this] { acNewExecute(acNew); });
    RefreshToolButton = new QToolButton;
    RefreshToolButton->setObjectName("RefreshToolButton");
    RefreshToolButton->setDefaultAction(acNew);
    RefreshToolButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RefreshToolButton->setAccessibleName("Новый срез");
    ToolBar1->addWidget(RefreshToolButton);

    Grid = new TQuantityGrid;
    StatusBar = CreateStatusBar(StatusPanel);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(4);
    main->addWidget(ToolBar1);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(Grid);
    main->addLayout(body);
    main->addWidget(StatusBar);
}

void TCutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
        // Where no window manager hands out the activation (a bare X server), the latest cut
        // is read all the same, a little later.
        QTimer::singleShot(ActivationWait, this, [this] {
            if (!FActivated)
                acNewExecute(this);
        });
    }
}

bool TCutDialog::event(QEvent* event) {
    bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TCutDialog::FormShow() {
    Grid->Prepare();
    if (TakeIdentityCaptions())
        Grid->ShowCaptions(CaptionTable);
}

void TCutDialog::FormActivate() {
    FActivated = true;
    if (FOwnBoxShown) {
        FOwnBoxShown = false;
        return;
    }
    acNewExecute(this);
}

void TCutDialog::ShowStatus(const std::string& text) {
    StatusPanel->setText(QString::fromStdString(StatusLineText(text)));
    StatusBar->repaint();
}

void TCutDialog::acNewExecute(QObject* sender) {
    if (FBusy)
        return; // a status repaint let the activation in while a cut is read
    FBusy = true;
    try {
        ReadCut(sender == acNew);
    } catch (const EAbort&) {
        // Broken off by Esc or closing: the dialog is closing.
    } catch (const std::exception& e) {
        FOwnBoxShown = true;
        QMessageBox box(QMessageBox::Critical, "Ошибка", QString::fromUtf8(e.what()),
                        QMessageBox::Ok, this);
        box.exec();
        StatusPanel->clear();
        // A window manager gives the activation back as the box closes; without one (or when
        // the activation went elsewhere) none comes, and the operator's next one must read.
        const int shown = ++FOwnBoxes;
        QTimer::singleShot(ActivationWait, this, [this, shown] {
            if (shown == FOwnBoxes) // not a later box's
                FOwnBoxShown = false;
        });
    }
    FBusy = false;
}

// The exchanges run beside the dialog, which paints under the busy cursor meanwhile; each
// status text and the caption table are shown while the exchange waits for them.
void TCutDialog::ReadCut(bool trigger) {
    TMeasureLink link = ActiveLink();
    TWindowCalls calls(this);
    auto status = [&](const std::string& text) { calls.Send([&] { ShowStatus(text); }); };
    TMeasurementRecord record{};
    RunDeviceExchange(this, nullptr, QString(), [&] {
        if (ReadCaptionsIfNeeded(link, status))
            calls.Send([&] { Grid->ShowCaptions(CaptionTable); });
        if (trigger) {
            status(Format("Выполнение среза N %d...", CutCounter));
            ++CutCounter;
            TriggerCut(link, CutCounter);
        }
        status("Чтение среза...");
        uint16_t number = ::ReadCut(link, record);
        status(Format("Срез N %d считан", number));
    });
    Grid->ShowValues(record, CaptionTable);
}
