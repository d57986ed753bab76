#pragma once

#include "plugin/ADCCapture.h"

#include <QDialog>

#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TRadioGroup;
class TWindowCalls;

// Captures raw ADC samples of one channel into a text file and lists them. The worker
// (TADCCapture) owns the device while it runs and never waits for the dialog: the dialog shows
// the samples that have come at most every ShowIntervalMs, and the worker posts its end.
class TReadADCDialog : public QDialog {
public:
    explicit TReadADCDialog(QWidget* parent = nullptr);
    ~TReadADCDialog() override;

    // Closing the dialog stops a running capture first.
    void done(int result) override;

    // How long a stop waits for the current sample before it breaks off the exchange.
    static constexpr int StopGraceMs = 500;
    static constexpr int ShowIntervalMs = 100;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void acStartExecute();
    void acStopExecute();
    void UpdateActions();
    void FormClose();

    // The samples that have come since the last call, in the memo and the progress bar.
    void ShowSamples();
    void OnCaptureEnd(int capture);

    // Tells the worker to end, serves its notifications until it has, and frees it; true when
    // there was one.
    bool FinishWorker();

    TRadioGroup* ReadRadioGroup;
    QLabel* CountLabel;    // "Число выборок:"
    QLabel* FileNameLabel; // "Имя файла:"
    QLineEdit* ReadCountEdit;
    QLineEdit* FileNameEdit;
    QAction* acStart;
    QAction* acStop;
    QPushButton* StartButton;
    QPushButton* StopButton;
    QProgressBar* ProgressBar;
    QPlainTextEdit* Memo;

    TWindowCalls* FCalls; // the worker's end (posted)
    QTimer* FShowTimer;
    TADCFile FFile;
    TADCSamples FSamples;
    std::unique_ptr<TADCCapture> FWorker;
    int FCapture = 0; // number of the capture that FWorker runs
    bool FStopping = false;
    std::string FErrorText;
    bool Shown = false;
};
