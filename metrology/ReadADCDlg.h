#pragma once

#include "metrology/MetrologyHost.h"
#include "plugin/ADCCapture.h"

#include <QDialog>

#include <memory>
#include <string>

class QAction;
class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TWindowCalls;

// ADC capture: raw samples of one channel into a text file and the list, read by a worker
// beside the polling. Created once and shown again and again; the inputs stay as the user left
// them. The worker never waits for the dialog: the dialog shows the samples that have come at
// most every ShowIntervalMs, and the worker posts its end.
class TReadADCDialog : public QDialog {
public:
    TReadADCDialog(IMetrologyHost& host, QWidget* parent);
    ~TReadADCDialog() override;

    void acStartExecute();
    // Ends a running capture after its current sample and shows its error, if any; does nothing
    // when no capture runs. A sample exchange that hangs past StopGraceMs (a device gone silent)
    // is broken off; the polling opens the port again on its next cycle.
    void StopCapture();

    void reject() override;

    static constexpr int StopGraceMs = 500;
    static constexpr int ShowIntervalMs = 100;

private:
    void ShowSamples();
    void OnCaptureEnd(int capture);
    // Tells the worker to end, waits for it and frees it; the text of what ended the capture.
    std::string FinishWorker();
    void UpdateActions();

    IMetrologyHost& FHost;
    TWindowCalls* FCalls; // the worker's end (posted)
    QTimer* FShowTimer;
    TADCFile FFile;
    TADCSamples FSamples;
    std::unique_ptr<TADCCapture> FWorker;
    int FCapture = 0; // number of the capture that FWorker runs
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
