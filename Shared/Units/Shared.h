#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Progress and status reporting for long device exchanges: a text and a percentage in a status
// bar, the busy cursor, a chance for the user interface to stay responsive, and a cancel flag.
// Process-wide, user-interface thread only. The module knows no window system: a program installs
// a progress host (cursor and message processing) and, if it has one, a status bar.

// Screen cursors, by the identifiers the callers pass.
enum TCursor : int { crDefault = 0, crHourGlass = -11 };

class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual void SetBounds(int Left, int Top, int Width, int Height) = 0;
    virtual void SetRange(int Min, int Max) = 0;
    virtual void SetPosition(int Position) = 0;
    virtual void Repaint() = 0;
};

class IProgressStatusBar {
public:
    virtual ~IProgressStatusBar() = default;
    // True when the bar shows one simple panel rather than panels.
    virtual bool SimplePanel() const = 0;
    virtual std::string SimpleText() const = 0;
    virtual void SetSimpleText(const std::string& Text) = 0;
    virtual std::string PanelText() const = 0; // the first panel
    virtual void SetPanelText(const std::string& Text) = 0;
    virtual int TextWidth(const std::string& Text) const = 0; // in the bar's font, pixels
    virtual int Height() const = 0;
    // A new progress bar placed inside the status bar; the module owns it.
    virtual std::unique_ptr<IProgressBar> CreateProgressBar() = 0;
    virtual void Repaint() = 0;
};

class IProgressHost {
public:
    virtual ~IProgressHost() = default;
    virtual void SetCursor(TCursor Cursor) = 0;
    virtual void ProcessMessages() = 0;
};

// The Percent value that shows the text without a progress bar.
constexpr uint8_t ProgressTextOnly = 100;

extern bool ProgressCancelled;
extern bool ProgressProcessMessages;
extern bool ProgressChangeCursor;
extern IProgressStatusBar* ProgressStatusBar; // not owned; nullptr for no display

// The host that sets the cursor and processes messages; nullptr (the default) for none. Returns
// the previous one. Not owned.
IProgressHost* SetProgressHost(IProgressHost* Host);

void BeginProgress(const std::string& Text, uint8_t Percent, TCursor Cursor);
// Answers true to go on, false when ProgressCancelled is set.
bool StepProgress(int Position);
void EndProgress();
void ShowStatus(const std::string& Text);
bool ProgressBusy();

// Ends a progress run when it leaves scope, also when the exchange raises.
class TProgressRun {
public:
    TProgressRun(const std::string& Text, uint8_t Percent, TCursor Cursor) {
        BeginProgress(Text, Percent, Cursor);
    }
    ~TProgressRun() { EndProgress(); }
    TProgressRun(const TProgressRun&) = delete;
    TProgressRun& operator=(const TProgressRun&) = delete;
};
