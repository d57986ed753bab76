/*
 * Shows the progress of a long operation in a status bar: BeginProgress swaps its text in,
 * StepProgress moves the bar and lets the host process messages, and EndProgress puts the old text
 * and the default cursor back. One set of globals holds the saved text, the bar and the busy flag,
 * so a run has to end before the next begins.
 */
#include "Shared/Units/Shared.h"

bool ProgressCancelled = false;
bool ProgressProcessMessages = true;
bool ProgressChangeCursor = true;
IProgressStatusBar* ProgressStatusBar = nullptr;

namespace {

constexpr int BarGap = 10;
constexpr int BarHeight = 10;
constexpr int BarWidth = 100;

bool Busy = false;
IProgressHost* Host = nullptr;
std::unique_ptr<IProgressBar> Bar;
std::string SavedText;
// Where the replaced text was: the simple text or the first panel.
bool SavedFromSimple = false;

void SetCursor(TCursor cursor) {
    if (ProgressChangeCursor && Host)
        Host->SetCursor(cursor);
}

} // namespace

IProgressHost* SetProgressHost(IProgressHost* NewHost) {
    IProgressHost* previous = Host;
    Host = NewHost;
    return previous;
}

bool ProgressBusy() {
    return Busy;
}

void BeginProgress(const std::string& Text, uint8_t Percent, TCursor Cursor) {
    Busy = true;
    ProgressCancelled = false;
    SetCursor(Cursor);
    IProgressStatusBar* statusBar = ProgressStatusBar;
    if (!statusBar)
        return;
    SavedFromSimple = statusBar->SimplePanel();
    if (SavedFromSimple) {
        SavedText = statusBar->SimpleText();
        statusBar->SetSimpleText(Text);
    } else {
        SavedText = statusBar->PanelText();
        statusBar->SetPanelText(Text);
    }
    if (Percent != ProgressTextOnly) {
        if (!Bar)
            Bar = statusBar->CreateProgressBar();
        // A status bar 20 high gives a top of (20 - 10) / 2 + 2 = 7.
        int top = (statusBar->Height() - BarHeight) / 2 + 2;
        Bar->SetBounds(statusBar->TextWidth(Text) + BarGap, top, BarWidth, BarHeight);
        Bar->SetRange(0, 100);
        Bar->SetPosition(Percent);
    }
    statusBar->Repaint();
}

bool StepProgress(int Position) {
    // Outside a run a step touches neither the bar nor the messages; it just reports the cancel
    // flag, which EndProgress leaves as it was.
    if (!Busy)
        return !ProgressCancelled;
    if (Bar) {
        Bar->SetPosition(Position);
        if (!ProgressProcessMessages)
            Bar->Repaint();
    }
    // Messages come before the flag is read, so a cancel set while they are processed already
    // counts in this step.
    if (ProgressProcessMessages && Host)
        Host->ProcessMessages();
    return !ProgressCancelled;
}

void EndProgress() {
    if (IProgressStatusBar* statusBar = ProgressStatusBar) {
        Bar.reset();
        if (SavedFromSimple)
            statusBar->SetSimpleText(SavedText);
        else
            statusBar->SetPanelText(SavedText);
    }
    SetCursor(crDefault);
    Busy = false;
}

void ShowStatus(const std::string& Text) {
    if (IProgressStatusBar* statusBar = ProgressStatusBar) {
        statusBar->SetPanelText(Text);
        statusBar->Repaint();
    }
}
