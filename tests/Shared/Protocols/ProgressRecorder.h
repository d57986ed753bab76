#pragma once

#include "Shared/Units/Shared.h"

#include <string>
#include <vector>

// A status bar and a host that record what the progress module does to them.
struct TRecordedBar {
    int Left = -1, Top = -1, Width = -1, Height = -1, Min = -1, Max = -1, Position = -1;
    std::vector<int> Positions; // every position set, the first one included
    int Repaints = 0;
    bool Alive = true;
};

class TRecordingStatusBar : public IProgressStatusBar {
public:
    bool Simple = false;
    std::string Simple_Text, Panel_Text;
    std::vector<std::string> PanelTexts; // every text put into the first panel
    std::vector<TRecordedBar*> Bars;
    int Repaints = 0;

    ~TRecordingStatusBar() override;
    bool SimplePanel() const override { return Simple; }
    std::string SimpleText() const override { return Simple_Text; }
    void SetSimpleText(const std::string& Text) override { Simple_Text = Text; }
    std::string PanelText() const override { return Panel_Text; }
    void SetPanelText(const std::string& Text) override {
        Panel_Text = Text;
        PanelTexts.push_back(Text);
    }
    int TextWidth(const std::string& Text) const override {
        return 7 * static_cast<int>(Text.size());
    }
    int Height() const override { return 19; }
    std::unique_ptr<IProgressBar> CreateProgressBar() override;
    void Repaint() override { ++Repaints; }
};

class TRecordingHost : public IProgressHost {
public:
    TRecordingHost() { FPrevious = SetProgressHost(this); }
    ~TRecordingHost() override { SetProgressHost(FPrevious); }
    std::vector<TCursor> Cursors;
    int Processed = 0;
    void SetCursor(TCursor Cursor) override { Cursors.push_back(Cursor); }
    void ProcessMessages() override { ++Processed; }

private:
    IProgressHost* FPrevious;
};

// Attaches a status bar for the test's lifetime.
struct TAttachedStatusBar {
    TRecordingStatusBar Bar;
    TAttachedStatusBar() { ProgressStatusBar = &Bar; }
    ~TAttachedStatusBar() { ProgressStatusBar = nullptr; }
};
