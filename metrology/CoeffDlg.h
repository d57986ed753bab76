#pragma once

#include "metrology/MetrologyHost.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QPushButton;

// Writing a transformation coefficient or the user data. Created once and shown again and
// again; the item and the text stay as the user left them. A successful write closes the
// dialog with the OK result.
class TCoeffDialog : public QDialog {
public:
    TCoeffDialog(IMetrologyHost& host, QWidget* parent);

    void CoeffButtonClick();

private:
    IMetrologyHost& FHost;
    QButtonGroup* CoeffRadioGroup;
    QLineEdit* CoeffEdit;
    QPushButton* WriteButton;
    QPushButton* CancelButton;
};
