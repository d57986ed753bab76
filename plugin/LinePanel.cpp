/*
 * Shows five traffic counts of a line in a small dialog. Refresh copies a snapshot of the shared
 * counters into the labels, driven by a timer that runs only between the show and hide events. The
 * counters are held by reference, so they must stay valid as long as the panel can refresh, and
 * its reset button clears them for everyone who reads them.
 */
#include "plugin/LinePanel.h"

#include "Shared/Forms/Mnemonics.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TLinePanel::TLinePanel(TLineCounters& counters, QWidget* owner)
    : QDialog(owner), FCounters(counters) {
    setObjectName("LinePanel");
    setWindowTitle("Связь");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const char* const captions[5] = {
        "Запросы:", "Ответы:", "Тайм-ауты:", "Ошибки CRC:", "Ответы-исключения:"};
    // Captions, names and the values in Refresh are matched by index, so the three lists must keep
    // the same order.
    const char* const names[5] = {"RequestsLabel", "RepliesLabel", "TimeoutsLabel",
                                  "CheckErrorsLabel", "ExceptionsLabel"};
    for (int i = 0; i < 5; ++i) {
        auto* caption = new QLabel(captions[i], this);
        FValues[i] = new QLabel(this);
        FValues[i]->setObjectName(names[i]);
        FValues[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for ten digits, so growing counts don't change the width.
        FValues[i]->setMinimumWidth(FValues[i]->fontMetrics().horizontalAdvance("0000000000"));
        // Named by the count it shows; the caption labels it.
        caption->setBuddy(FValues[i]);
        form->addRow(caption, FValues[i]);
    }
    layout->addLayout(form);
    auto* reset = new QPushButton("&Сбросить", this);
    reset->setObjectName("ResetButton");
    reset->setAccessibleName(ShownText(reset->text()));
    // Push buttons in a dialog are auto-default, and Enter would otherwise reset the counts.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] {
        FCounters.Reset();
        // Shows the zeros at once instead of at the next tick, up to 250 ms later.
        Refresh();
    });
    layout->addWidget(reset);
    FTimer = new QTimer(this);
    FTimer->setInterval(250);
    connect(FTimer, &QTimer::timeout, this, [this] { Refresh(); });
    Refresh();
}

QToolButton* TLinePanel::CreateButton() {
    // Created without a parent; the bar it is added to takes it over.
    auto* button = new QToolButton;
    button->setObjectName("LineButton");
    button->setText("С&вязь");
    button->setAccessibleName(ShownText(button->text()));
    button->setToolTip("Счетчики обмена с устройством");
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this] {
        show();
        raise();
    });
    return button;
}

void TLinePanel::Refresh() {
    TLineCounts counts = FCounters.Counts();
    const uint64_t values[5] = {counts.Requests, counts.Replies, counts.Timeouts,
                                counts.CheckErrors, counts.Exceptions};
    for (int i = 0; i < 5; ++i)
        FValues[i]->setText(QString::number(values[i]));
}

void TLinePanel::showEvent(QShowEvent* event) {
    // The first tick comes a full interval after the start, so old counts are replaced here.
    Refresh();
    FTimer->start();
    QDialog::showEvent(event);
}

void TLinePanel::hideEvent(QHideEvent* event) {
    FTimer->stop();
    QDialog::hideEvent(event);
}
