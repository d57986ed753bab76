#pragma once

// The "Связь" panel of a polling window: what the line has carried since Start (requests,
// replies, time-outs, CRC errors, exception replies), refreshed while it shows, with a reset.

#include "io/LineCounters.h"

#include <QDialog>

class QLabel;
class QTimer;
class QToolButton;

class TLinePanel : public QDialog {
public:
    TLinePanel(TLineCounters& counters, QWidget* owner);

    // The status bar's button that shows the panel.
    QToolButton* CreateButton();
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TLineCounters& FCounters;
    QLabel* FValues[5];
    QTimer* FTimer;
};
