#pragma once

#include "metrology/MetrologyHost.h"
#include "metrology/WindowMessages.h"
#include "plugin/ADCCapture.h"

#include <QDialog>

#include <memory>

class QAction;
class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Messages of the capture worker to the dialog.
constexpr int WM_ADC_SAMPLE = 0x40A;
constexpr int WM_ADC_END = 0x40B;

// ADC capture: raw samples of one channel into a text file and the list, read by a worker
// beside the polling. Created once and shown again and again; the inputs stay as the user left
// them.
class TReadADCDialog : public QDialog {
public:
    TReadADCDialog(IMetrologyHost& host, QWidget* parent);
    ~TReadADCDialog() override;

    void acStartExecute();
    // Ends a running capture after its current sample and shows its error, if any; does nothing
    // when no capture runs.
    void StopCapture();

    void reject() override;

private:
    void OnMessage(int message, intptr_t param);
    void UpdateActions();

    IMetrologyHost& FHost;
    TWindowMessages FMessages;
    TADCFile FFile;
    std::unique_ptr<TADCCapture> FWorker;
    bool FStopping = false;

    QButtonGroup* ReadRadioGroup;
    QLineEdit* ReadCountEdit;
    QLineEdit* FileNameEdit;
    QAction* acStart;
    QAction* acStop;
    QPushButton* StartButton;
    QPushButton* StopButton;
    QProgressBar* ProgressBar;
    QPlainTextEdit* Memo;
};
