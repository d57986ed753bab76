#pragma once

#include "metrology/MetrologyHost.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QPushButton;

// Calibration of one measuring channel: the reference value goes to the device, which then
// calibrates the channel. Created once and shown again and again; the channel and the text stay
// as the user left them. A successful write closes the dialog with the OK result.
class TCalibrateDialog : public QDialog {
public:
    TCalibrateDialog(IMetrologyHost& host, QWidget* parent);

    void CalibrateButtonClick();

private:
    IMetrologyHost& FHost;
    QButtonGroup* CalibrateRadioGroup;
    QLineEdit* CalibrateEdit;
    QPushButton* CalibrateButton;
    QPushButton* CancelButton;
};
