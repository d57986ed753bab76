#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TRadioGroup;

// Sends the reference value of one measuring channel, which makes the device calibrate that
// channel. Works on the device of the current operation.
class TCalibrateDialog : public QDialog {
public:
    explicit TCalibrateDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool CalibrateEditKeyPress(const QKeyEvent& key);
    void CalibrateButtonClick();

    TRadioGroup* CalibrateRadioGroup;
    QLabel* ReferenceLabel; // "Эталон:"
    QLineEdit* CalibrateEdit;
    QPushButton* CalibrateButton;
    bool Shown = false;
};
