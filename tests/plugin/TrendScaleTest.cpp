/*
 * Checks the calculations behind the trend window, without opening a window. Ranges of readings
 * become axes with round ticks, a time span becomes clock labels, and a pointer position becomes
 * the readout of the nearest reading. The settings tests go from a settings structure to section
 * text and back, first in memory and then through a real file. Clock labels depend on the process
 * time zone, which the fixture sets to UTC around each test.
 */
#include "plugin/TrendScale.h"
#include "plugin/TrendSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// tzset makes the C library take up a changed TZ. UTC is set again afterwards because one test
// moves to another zone, and the setting belongs to the whole process.
class TrendScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// One string per axis lets a single comparison check the number, order and text of its labels.
std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : " ") + text;
    return joined;
}

const int64_t T0 = 1797861909000LL; // 2026-12-21 14:05:09 UTC

} // namespace

TEST_F(TrendScaleTest, AxisRangesAreRoundAndHoldTheCurves) {
    const struct {
        double Low, High;
        int MaxTicks;
        char Separator;
        const char* Labels;
    } cases[] = {
        {229.87, 231.2, 6, ',', "229,5 230,0 230,5 231,0 231,5"},
        {229.87, 231.2, 6, '.', "229.5 230.0 230.5 231.0 231.5"},
        {-3.2, 4.1, 6, ',', "-4 -2 0 2 4 6"},
        {0, 1234567, 6, ',', "0 500000 1000000 1500000"},
        {-0.04, 0.03, 8, ',', "-0,04 -0,03 -0,02 -0,01 0,00 0,01 0,02 0,03"},
        // A flat line runs through the middle; no reading at all, the range 0 to 1.
        {50, 50, 6, ',', "49,996 49,998 50,000 50,002 50,004"},
        {NAN, NAN, 6, ',', "0,0 0,2 0,4 0,6 0,8 1,0"},
        {49.98, 50.02, 5, ',', "49,98 49,99 50,00 50,01 50,02"},
    };
    for (const auto& c : cases) {
        TTrendValueAxis axis;
        SetTrendAxisRange(axis, c.Low, c.High, c.MaxTicks, c.Separator);
        EXPECT_EQ(c.Labels, Joined(axis.Labels)) << c.Low << " " << c.High;
        EXPECT_LE(static_cast<int>(axis.Ticks.size()), c.MaxTicks);
        // Comparisons with NaN are false, so the case without readings cannot be checked against
        // its range. The small tolerance allows for rounding in the tick arithmetic.
        if (std::isfinite(c.Low)) {
            EXPECT_LE(axis.Low, c.Low + 1e-9);
            EXPECT_GE(axis.High, c.High - 1e-9);
        }
    }
}

TEST_F(TrendScaleTest, EachUnitHasOneAxisOnItsSideWhateverIsShown) {
    std::vector<int> all;
    // The ranges are indexed by quantity number, not by position in the list of shown quantities.
    std::vector<double> low(QuantityCount), high(QuantityCount);
    for (int quantity = 0; quantity < QuantityCount; ++quantity) {
        all.push_back(quantity);
        low[quantity] = 10.0 * quantity;
        high[quantity] = 10.0 * quantity + 5;
    }
    const std::vector<TTrendValueAxis> axes = TrendValueAxes(all, low, high, 6, ',');
    std::string layout;
    for (const TTrendValueAxis& axis : axes) {
        layout += (axis.Right ? "right " : "left ") + axis.Unit + ":";
        for (int quantity : axis.Quantities)
            layout += " " + std::to_string(quantity);
        layout += "; ";
    }
    EXPECT_EQ("left В: 8 9 10 11 12 13; left Вт: 0 1 2 3; left вар: 4 5 6 7; "
              "left В·А: 18 19 20 21; right А: 14 15 16; right Гц: 17; ",
              layout);
    // The voltages' axis holds 80 to 135.
    EXPECT_EQ(80, axes[0].Low);
    // Quantity 13 reaches 135. Steps of 10 from 80 to 140 would make seven ticks, one too many, so
    // the step is 20 and the axis ends at 140.
    EXPECT_EQ(140, axes[0].High);
    // Only what is shown has an axis; a curve without readings still gets one.
    low[17] = high[17] = NAN;
    // The axes come in their fixed order, not in the order asked for: 17 is named first, yet the
    // axis in amperes precedes its own.
    const std::vector<TTrendValueAxis> two = TrendValueAxes({17, 14, 15}, low, high, 6, ',');
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ("А", two[0].Unit);
    EXPECT_EQ((std::vector<int>{14, 15}), two[0].Quantities);
    EXPECT_EQ("Гц", two[1].Unit);
    EXPECT_EQ("0,0 0,2 0,4 0,6 0,8 1,0", Joined(two[1].Labels));
}

TEST_F(TrendScaleTest, TimeTicksAreRoundStepsOfTheLocalClock) {
    // The span runs from 14:05:09 to 14:06:15. Ticks stay inside it, unlike those of a value axis,
    // and steps of 10 seconds give seven, within the limit of eight.
    TTrendTimeTicks ticks = TrendTimeTicks(T0, T0 + 66000, 8, ',');
    EXPECT_EQ(10000, ticks.StepMs);
    EXPECT_EQ("14:05:10 14:05:20 14:05:30 14:05:40 14:05:50 14:06:00 14:06:10",
              Joined(ticks.Labels));
    // Below a second, the milliseconds after the decimal separator.
    ticks = TrendTimeTicks(T0 + 100, T0 + 2100, 5, ',');
    EXPECT_EQ(500, ticks.StepMs);
    EXPECT_EQ("14:05:09,500 14:05:10,000 14:05:10,500 14:05:11,000", Joined(ticks.Labels));
    // Half hours of a zone half an hour off UTC fall on its :00 and :30.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    // Locally the span is 19:35:09 to 22:35:09, so half hours give six ticks, 20:00 to 22:30.
    ticks = TrendTimeTicks(T0, T0 + 3 * 3600000LL, 7, '.');
    EXPECT_EQ(1800000, ticks.StepMs);
    ASSERT_FALSE(ticks.Labels.empty());
    EXPECT_EQ("20:00:00", ticks.Labels.front()); // 14:05 UTC is 19:35 there
    EXPECT_EQ("22:30:00", ticks.Labels.back());
}

TEST_F(TrendScaleTest, TheReadoutShowsTheNearestReadingOfTheSpan) {
    TTrendSeries series(100);
    std::array<float, QuantityCount> values{};
    // Quantities not set below have no reading, which NaN stands for.
    values.fill(std::nanf(""));
    values[8] = 230.456f;
    values[17] = 49.98f;
    series.Append(T0, values);
    values[8] = 231.5f;
    values[17] = std::nanf("");
    series.Append(T0 + 500, values);
    // The readings lie at T0 and T0 + 500. T0 + 200 is 200 ms from the first and 300 from the
    // second, so the first is taken; at T0 + 300 it is the other way round. A position outside the
    // span gets the nearest reading within it.
    const struct {
        int64_t At;
        char Separator;
        const char* Text;
    } cases[] = {
        {T0 + 200, ',', "14:05:09,000|Ua = 230,456 В|F = 49,98 Гц"},
        {T0 + 200, '.', "14:05:09.000|Ua = 230.456 В|F = 49.98 Гц"},
        {T0 + 300, ',', "14:05:09,500|Ua = 231,5 В|F = <нет данных>"},
        {T0 - 5000, ',', "14:05:09,000|Ua = 230,456 В|F = 49,98 Гц"},
        {T0 + 9000, ',', "14:05:09,500|Ua = 231,5 В|F = <нет данных>"},
    };
    for (const auto& c : cases) {
        const TTrendReadout readout =
            TrendReadoutAt(series, {8, 17}, T0 - 60000, T0 + 600, c.At, c.Separator);
        ASSERT_TRUE(readout.Valid);
        std::string text = readout.Time;
        for (const TTrendReadoutLine& line : readout.Lines)
            text += "|" + line.Text;
        EXPECT_EQ(c.Text, text) << c.At;
    }
    // No reading in the span: no readout.
    EXPECT_FALSE(TrendReadoutAt(series, {8}, T0 + 1000, T0 + 2000, T0 + 1500, ',').Valid);
    EXPECT_FALSE(TrendReadoutAt(series, {8}, T0 - 2000, T0 - 1000, T0 - 1500, ',').Valid);
}

// Several programs share one file, each with a section of its own. Merging rewrites one section
// and puts it last, keeping the text of the others, so metrology moves behind configurator when it
// is replaced.
TEST_F(TrendScaleTest, SettingsKeepEachProgramsSectionInPlainDigits) {
    TTrendSettings settings;
    settings.Ticked = std::vector<int>{0, 14, 21};
    settings.IntervalMinutes = 30;
    settings.Geometry = TTrendRect{-40, 25, 900, 520};
    const std::string other = "[metrology]\nTicked=17\nInterval=1\n";
    const std::string text = MergeTrendSettings(other, "configurator", settings);
    EXPECT_EQ(
        "[metrology]\nTicked=17\nInterval=1\n"
        "[configurator]\nTicked=0,14,21\nInterval=30\nLeft=-40\nTop=25\nWidth=900\nHeight=520\n",
        text);
    EXPECT_EQ(settings, ParseTrendSettings(text, "configurator"));
    EXPECT_EQ(std::vector<int>{17}, *ParseTrendSettings(text, "metrology").Ticked);
    // A section without the four position keys gives no Geometry, and not a rectangle of zeros.
    EXPECT_FALSE(ParseTrendSettings(text, "metrology").Geometry);
    // Replacing a section leaves the others where they are.
    settings.Ticked = std::vector<int>{};
    const std::string again = MergeTrendSettings(text, "metrology", settings);
    EXPECT_EQ(
        "[configurator]\nTicked=0,14,21\nInterval=30\nLeft=-40\nTop=25\nWidth=900\nHeight=520\n"
        "[metrology]\nTicked=\nInterval=30\nLeft=-40\nTop=25\nWidth=900\nHeight=520\n",
        again);
    EXPECT_EQ(std::vector<int>{}, *ParseTrendSettings(again, "metrology").Ticked);

    // What a hand or another version left there is taken only where it makes sense.
    const TTrendSettings odd = ParseTrendSettings("[p]\r\nTicked=3,x\r\nInterval=5,5\r\nLeft=1\r\n"
                                                  "Top=2\r\nWidth=0\r\nHeight=10\r\n",
                                                  "p");
    // One bad item discards the whole list, and a width of 0 the whole rectangle, though its other
    // numbers are good.
    EXPECT_FALSE(odd.Ticked);
    EXPECT_FALSE(odd.IntervalMinutes);
    EXPECT_FALSE(odd.Geometry);
    // Quantities end at 21, so 22 is refused.
    EXPECT_FALSE(ParseTrendSettings("[p]\nTicked=22\n", "p").Ticked);
    // Spaces are ignored, the numbers are sorted and duplicates dropped.
    EXPECT_EQ((std::vector<int>{2, 5}), *ParseTrendSettings("[p]\nTicked= 5 ,2,5\n", "p").Ticked);
}

TEST_F(TrendScaleTest, TheSettingsFileLiesInTheUsersConfigFolder) {
    // The process number keeps test programs running side by side out of each other's folder. The
    // folder is not made here; writing the settings has to create it.
    const std::string home = ::testing::TempDir() + "trend-config-" + std::to_string(getpid());
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied now, because the setenv below may invalidate the pointer getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string file = TrendSettingsFileName();
    EXPECT_EQ(home + "/tavr/trend.ini", file);
    TTrendSettings settings;
    settings.Ticked = std::vector<int>{8};
    settings.IntervalMinutes = 5;
    ASSERT_TRUE(WriteTrendSettings(file, "metrology", settings));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Geometry was not set, so no position keys are written.
    EXPECT_EQ("[metrology]\nTicked=8\nInterval=5\n", text.str());
    EXPECT_EQ(settings, ReadTrendSettings(file, "metrology"));
    EXPECT_EQ(TTrendSettings{}, ReadTrendSettings(home + "/missing.ini", "metrology"));
    // remove takes away a folder only when it is empty, hence the file first and the outer folder
    // last.
    std::remove(file.c_str());
    std::remove((home + "/tavr").c_str());
    std::remove(home.c_str());
    if (saved)
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// A gap of 8 separates the window from its owner: 100 + 400 + 8 = 508 on the right, 700 - 8 - 600
// = 92 on the left. With room on neither side it is set against the screen's right edge, 1280 -
// 600 = 680, over the owner. A window larger than the screen is cut to its size.
TEST_F(TrendScaleTest, TheWindowOpensBesideItsOwnerOnTheScreen) {
    const TTrendRect screen{0, 0, 1280, 1000};
    const struct {
        TTrendRect Owner;
        int Width, Height;
        TTrendRect Placed;
    } cases[] = {
        {{100, 50, 400, 300}, 600, 400, {508, 50, 600, 400}},   // to the right
        {{700, 50, 400, 300}, 600, 400, {92, 50, 600, 400}},    // no room there: to the left
        {{100, 50, 1100, 300}, 600, 400, {680, 50, 600, 400}},  // no room either side
        {{100, 800, 400, 150}, 600, 400, {508, 600, 600, 400}}, // kept above the screen's end
        {{100, 50, 400, 300}, 1500, 1200, {0, 0, 1280, 1000}},  // larger than the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Placed, TrendPlaceBeside(c.Owner, c.Width, c.Height, screen))
            << c.Owner.Left << "," << c.Owner.Top;
    // A remembered place on a screen that has since gone smaller comes back onto it.
    EXPECT_EQ((TTrendRect{680, 600, 600, 400}), TrendKeepOnScreen({1900, 1100, 600, 400}, screen));
    EXPECT_EQ((TTrendRect{10, 20, 600, 400}), TrendKeepOnScreen({10, 20, 600, 400}, screen));
}
