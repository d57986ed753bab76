/*
 * Hands out progress bars that copy what is done to them into a TRecordedBar. The status bar owns
 * the records and the caller owns the bars, so a test can still read a record after its bar is
 * gone.
 */
#include "ProgressRecorder.h"

namespace {

class TBar : public IProgressBar {
public:
    explicit TBar(TRecordedBar* record) : FRecord(record) {}
    ~TBar() override { FRecord->Alive = false; }
    void SetBounds(int Left, int Top, int Width, int Height) override {
        FRecord->Left = Left;
        FRecord->Top = Top;
        FRecord->Width = Width;
        FRecord->Height = Height;
    }
    void SetRange(int Min, int Max) override {
        FRecord->Min = Min;
        FRecord->Max = Max;
    }
    void SetPosition(int Position) override {
        FRecord->Position = Position;
        FRecord->Positions.push_back(Position);
    }
    void Repaint() override { ++FRecord->Repaints; }

private:
    TRecordedBar* FRecord;
};

} // namespace

TRecordingStatusBar::~TRecordingStatusBar() {
    // A bar must be destroyed before this runs, because its destructor writes Alive into its
    // record.
    for (auto* bar : Bars)
        delete bar;
}

std::unique_ptr<IProgressBar> TRecordingStatusBar::CreateProgressBar() {
    Bars.push_back(new TRecordedBar);
    return std::make_unique<TBar>(Bars.back());
}
