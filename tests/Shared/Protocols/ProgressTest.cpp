/*
 * Runs the progress functions against a recording host and status bar and checks what reaches the
 * cursor, the panel text and the bar. The run state and the flags are globals that outlive a test,
 * so a flag turned off is turned on again and a run that was begun is ended before the test
 * returns.
 */
#include "Shared/Units/Shared.h"

#include "ProgressRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Progress, WithoutStatusBarOnlyTheCursorChanges) {
    TRecordingHost host;
    BeginProgress("Запись параметров", 0, crHourGlass);
    EXPECT_TRUE(ProgressBusy());
    EXPECT_TRUE(StepProgress(50));
    EndProgress();
    EXPECT_FALSE(ProgressBusy());
    EXPECT_EQ((std::vector<TCursor>{crHourGlass, crDefault}), host.Cursors);
    // The one step processes messages once; beginning and ending the run add nothing.
    EXPECT_EQ(1, host.Processed);
}

TEST(Progress, BarSitsBesideTheTextAndTheTextComesBack) {
    TRecordingHost host;
    TAttachedStatusBar attached;
    TRecordingStatusBar& bar = attached.Bar;
    bar.Panel_Text = "Готово";
    BeginProgress("Чтение", 30, crHourGlass);
    EXPECT_EQ("Чтение", bar.Panel_Text);
    ASSERT_EQ(1u, bar.Bars.size());
    // The reference stays valid past EndProgress, since the status bar keeps the record when the
    // bar object dies.
    const TRecordedBar& b = *bar.Bars[0];
    // 12 bytes of UTF-8 at 7 pixels, 10 pixels of gap; (19 - 10) / 2 + 2 from the top.
    EXPECT_EQ(94, b.Left);
    EXPECT_EQ(6, b.Top);
    EXPECT_EQ(100, b.Width);
    EXPECT_EQ(10, b.Height);
    EXPECT_EQ(0, b.Min);
    EXPECT_EQ(100, b.Max);
    EXPECT_EQ(30, b.Position);
    EXPECT_EQ(1, bar.Repaints);

    EXPECT_TRUE(StepProgress(60));
    EXPECT_EQ(60, b.Position);
    EXPECT_EQ(0, b.Repaints); // messages are processed, which repaints
    // With messages off nothing else would redraw the bar, so the step has to repaint it itself.
    ProgressProcessMessages = false;
    StepProgress(70);
    ProgressProcessMessages = true;
    EXPECT_EQ(1, b.Repaints);

    EndProgress();
    EXPECT_FALSE(b.Alive);
    EXPECT_EQ("Готово", bar.Panel_Text);
    EXPECT_EQ((std::vector<TCursor>{crHourGlass, crDefault}), host.Cursors);
}

TEST(Progress, TextOnlyRunOnASimplePanel) {
    TAttachedStatusBar attached;
    TRecordingStatusBar& bar = attached.Bar;
    bar.Simple = true;
    bar.Simple_Text = "прежний";
    BeginProgress("Ожидание", ProgressTextOnly, crHourGlass);
    EXPECT_EQ("Ожидание", bar.Simple_Text);
    EXPECT_TRUE(bar.Bars.empty());
    EndProgress();
    EXPECT_EQ("прежний", bar.Simple_Text);
    EXPECT_TRUE(bar.PanelTexts.empty());
}

TEST(Progress, CancelHoldsUntilTheNextRun) {
    BeginProgress("a", 0, crHourGlass);
    // The flag survives a failed step, so both steps return false; the run begun afterwards steps
    // normally again.
    ProgressCancelled = true;
    EXPECT_FALSE(StepProgress(10));
    EXPECT_FALSE(StepProgress(20));
    EndProgress();
    BeginProgress("b", 0, crHourGlass);
    EXPECT_TRUE(StepProgress(10));
    EndProgress();
}

TEST(Progress, RunEndsWhenTheExchangeRaises) {
    TRecordingHost host;
    TAttachedStatusBar attached;
    attached.Bar.Panel_Text = "Готово";
    try {
        // No EndProgress is called here: unwinding destroys run, and that alone must restore the
        // text and the cursor.
        TProgressRun run("Запись параметров", 0, crHourGlass);
        throw std::runtime_error("обрыв");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(ProgressBusy());
    EXPECT_EQ("Готово", attached.Bar.Panel_Text);
    EXPECT_EQ((std::vector<TCursor>{crHourGlass, crDefault}), host.Cursors);
}

TEST(Progress, CursorFlagAndStatusText) {
    TRecordingHost host;
    ProgressChangeCursor = false;
    BeginProgress("a", 0, crHourGlass);
    EndProgress();
    ProgressChangeCursor = true;
    EXPECT_TRUE(host.Cursors.empty());

    ShowStatus("без строки состояния"); // nothing attached: nothing happens
    // Attached only now, so that the ShowStatus above meets a null status bar.
    TAttachedStatusBar attached;
    ShowStatus("Параметры записаны");
    EXPECT_EQ("Параметры записаны", attached.Bar.Panel_Text);
    EXPECT_EQ(1, attached.Bar.Repaints);
}

} // namespace
