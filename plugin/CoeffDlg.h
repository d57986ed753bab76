#pragma once

#include <QDialog>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class TRadioGroup;

// Reads and writes the two transformation coefficients, Кн and Кт, of the device of the current
// operation.
class TCoeffDialog : public QDialog {
public:
    explicit TCoeffDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool CoeffEditKeyPress(const QKeyEvent& key);
    void CoeffButtonClick(QPushButton* sender);

    TRadioGroup* CoeffRadioGroup;
    QLineEdit* CoeffEdit;
    QPushButton* ReadButton;
    QPushButton* WriteButton;
    bool Shown = false;
};
