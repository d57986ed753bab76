/*
 * Checks the store of trend readings and what is drawn and exported from it. Readings, one value
 * per quantity, are appended to a ring of fixed capacity; Range finds those of a time window,
 * Points thins one quantity into runs for drawing, and WriteTrendCsv writes chosen quantities as
 * rows. TrendReading is the way in from a device record, using the caption table to see which
 * quantity each slot carries. NaN marks a missing value throughout: a gap in a curve, an empty
 * cell in the CSV.
 */
#include "plugin/TrendSeries.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Sets quantities 8 and 17, the voltage and the frequency; the others read 0, not NaN, and so
// count as measured.
std::array<float, QuantityCount> Reading(float ua, float f = 50.0f) {
    std::array<float, QuantityCount> values{};
    values[8] = ua;
    values[17] = f;
    return values;
}

class TrendSeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Local times in the CSV are those of this zone.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

// Of ten readings the last three remain, those of 7000, 8000 and 9000 ms, and index 0 is the
// oldest kept.
TEST_F(TrendSeriesTest, AFullRingDropsTheOldestReadingAndNeverGrows) {
    TTrendSeries series(3);
    for (int i = 0; i < 10; ++i)
        series.Append(1000 * i, Reading(static_cast<float>(i)));
    ASSERT_EQ(3u, series.Size());
    EXPECT_EQ(7000, series.At(0).TimeMs);
    EXPECT_EQ(9.0f, series.At(2).Values[8]);
    EXPECT_EQ(3u, series.Capacity());
}

// Range returns the first index and the one past the last, while both times are inclusive: 2000 to
// 5000 covers readings 2 to 5 and gives {2, 6}. Equal numbers mean that nothing was found.
TEST_F(TrendSeriesTest, TheTimeWindowTakesTheReadingsBetweenItsEndsInclusive) {
    TTrendSeries series(100);
    for (int i = 0; i < 10; ++i)
        series.Append(1000 * i, Reading(1));
    EXPECT_EQ((std::pair<size_t, size_t>{2, 6}), series.Range(2000, 5000));
    EXPECT_EQ((std::pair<size_t, size_t>{3, 6}), series.Range(2001, 5999));
    EXPECT_EQ((std::pair<size_t, size_t>{10, 10}), series.Range(20000, 30000));
    // Also after the ring has wrapped.
    TTrendSeries ring(4);
    for (int i = 0; i < 10; ++i)
        ring.Append(1000 * i, Reading(1));
    // Indices count from the oldest reading kept, not from the start of the storage. The ring
    // holds 6000 to 9000, so 7000 and 8000 are 1 and 2.
    EXPECT_EQ((std::pair<size_t, size_t>{1, 3}), ring.Range(7000, 8000));
}

// The late reading is kept but takes the time of the one before it, so times never decrease from
// one index to the next.
TEST_F(TrendSeriesTest, AClockSetBackDoesNotMakeTimesRunBackwards) {
    TTrendSeries series(10);
    series.Append(5000, Reading(1));
    series.Append(4000, Reading(2));
    EXPECT_EQ(5000, series.At(1).TimeMs);
}

TEST_F(TrendSeriesTest, NaNReadingsLeaveGapsBetweenRuns) {
    TTrendSeries series(100);
    const float nan = std::nanf("");
    const float values[] = {1, 2, nan, nan, 5, 6, nan};
    for (int i = 0; i < 7; ++i)
        series.Append(1000 * i, Reading(values[i]));
    // With 1000 slices over 6000 ms each is 6 ms wide, so readings a second apart are not thinned
    // and just the gaps shape the result. The NaN at the end adds no empty run.
    const std::vector<TTrendSegment> runs = series.Points(8, 0, 6000, 1000);
    ASSERT_EQ(2u, runs.size());
    ASSERT_EQ(2u, runs[0].size());
    EXPECT_EQ(1000, runs[0][1].TimeMs);
    ASSERT_EQ(2u, runs[1].size());
    EXPECT_EQ(4000, runs[1][0].TimeMs);
    EXPECT_EQ(6.0f, runs[1][1].Value);
}

TEST_F(TrendSeriesTest, ThinningKeepsTheExtremesOfEachSliceInTimeOrder) {
    TTrendSeries series(1000);
    // 100 readings in one slice of a 10-slice window: a spike up at 30 and down at 70.
    for (int i = 0; i < 100; ++i)
        series.Append(i, Reading(i == 30 ? 300.0f : i == 70 ? -5.0f : 230.0f));
    // Ten slices over 1000 ms are 100 ms each, so the readings at 0 to 99 share the first. It is
    // reduced to its highest and lowest points, placed by time and not by value.
    const std::vector<TTrendSegment> runs = series.Points(8, 0, 1000, 10);
    ASSERT_EQ(1u, runs.size());
    ASSERT_EQ(2u, runs[0].size());
    EXPECT_EQ(30, runs[0][0].TimeMs);
    EXPECT_EQ(300.0f, runs[0][0].Value);
    EXPECT_EQ(70, runs[0][1].TimeMs);
    EXPECT_EQ(-5.0f, runs[0][1].Value);
    // A day of readings thinned to 800 slices gives at most two points a slice.
    TTrendSeries day(TTrendSeries::DefaultCapacity);
    // 172800 readings half a second apart make 86400 seconds, one day.
    for (int i = 0; i < 172800; ++i)
        day.Append(500LL * i, Reading(230.0f + static_cast<float>(i % 7)));
    size_t points = 0;
    for (const TTrendSegment& run : day.Points(8, 0, 500LL * 172800, 800))
        points += run.size();
    // Two points for each of 800 slices make 1600 at most. With readings in every slice, at least
    // one point from each must remain.
    EXPECT_LE(points, 1600u);
    EXPECT_GE(points, 800u);
}

// Rows have UTC times with milliseconds in this zone. Values keep more digits than the measured
// value text does: 230.4567 stays whole here, where FormatMeasuredValue gives 230,457. The
// semicolon between cells leaves the comma free for decimals and for the column titles.
TEST_F(TrendSeriesTest, TheCsvIsUtf8WithBomSemicolonsAndTheDecimalSeparatorGiven) {
    TTrendSeries series(10);
    // 2026-12-21 14:05:09.250 UTC and one second later, the second with a NaN frequency; a
    // second later still, infinities, which a spreadsheet has no number for: empty cells too.
    const int64_t t0 = 1797861909250LL;
    series.Append(t0, Reading(230.4567f, 50.0f));
    series.Append(t0 + 1000, Reading(231.0f, std::nanf("")));
    series.Append(t0 + 2000, Reading(INFINITY, -INFINITY));
    const std::vector<TTrendColumn> columns{{8, "Ua, В"}, {17, "F, Гц"}};
    struct Case {
        char separator;
        const char* expected;
    } cases[] = {
        {',', "\xEF\xBB\xBFВремя;Ua, В;F, Гц\r\n"
              "2026-12-21T14:05:09.250;230,4567;50\r\n"
              "2026-12-21T14:05:10.250;231;\r\n"
              "2026-12-21T14:05:11.250;;\r\n"},
        {'.', "\xEF\xBB\xBFВремя;Ua, В;F, Гц\r\n"
              "2026-12-21T14:05:09.250;230.4567;50\r\n"
              "2026-12-21T14:05:10.250;231;\r\n"
              "2026-12-21T14:05:11.250;;\r\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        WriteTrendCsv(out, series, t0 - 60000, t0 + 2000, columns, c.separator);
        EXPECT_EQ(c.expected, out.str()) << c.separator;
    }
    std::ostringstream window;
    // The window takes in just the middle reading; the title row is written all the same.
    WriteTrendCsv(window, series, t0 + 500, t0 + 1500, columns, ',');
    EXPECT_EQ("\xEF\xBB\xBFВремя;Ua, В;F, Гц\r\n2026-12-21T14:05:10.250;231;\r\n", window.str());
}

TEST_F(TrendSeriesTest, ARecordGivesEachQuantityTheValueOfTheSlotCaptionedWithIt) {
    TMeasurementRecord record{};
    // Slot n holds 100 + n, so a value tells which slot it came from.
    for (int slot = 0; slot < QuantityCount; ++slot)
        SetRecordValue(record, slot, 100.0f + slot);
    TCaptionTable captions = IdentityCaptionTable();
    captions[0] = 14;  // slot 0 shows Ia in place of its own quantity
    captions[1] = 30;  // a caption no quantity has
    captions[14] = 40; // and slot 14 gives Ia up
    // Quantity 14 gets slot 0's value, 100. No slot is captioned 0 or 1 any longer, so those two
    // become NaN. Captions 30 and 40 match no quantity, and the values of their slots are dropped.
    const std::array<float, QuantityCount> values = TrendReading(record, captions);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_EQ(100.0f, values[14]);
    EXPECT_EQ(102.0f, values[2]);
    EXPECT_EQ(121.0f, values[21]);
}

TEST_F(TrendSeriesTest, UnitsFollowTheQuantityKinds) {
    const char* expected[QuantityCount] = {"Вт", "Вт", "Вт",  "Вт",  "вар", "вар", "вар", "вар",
                                           "В",  "В",  "В",   "В",   "В",   "В",   "А",   "А",
                                           "А",  "Гц", "В·А", "В·А", "В·А", "В·А"};
    for (int i = 0; i < QuantityCount; ++i)
        EXPECT_STREQ(expected[i], TrendQuantityUnit(i)) << i;
}

// A dot counts only in the last part of the path, so the one in "a.b" does not stand for an
// extension. An extension already given is kept, even if it is not csv.
TEST(TrendCsvFileName, ANameWithoutAnExtensionGetsCsv) {
    const struct {
        const char* Given;
        const char* Saved;
    } cases[] = {
        {"trend", "trend.csv"},
        {"trend.csv", "trend.csv"},
        {"trend.txt", "trend.txt"},
        {"/tmp/a.b/trend", "/tmp/a.b/trend.csv"},
        {"/tmp/.hidden", "/tmp/.hidden.csv"}, // a leading dot starts no extension
        {"данные", "данные.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Saved, TrendCsvFileName(c.Given)) << c.Given;
}

// The set merges equal colours, so a full count proves them different.
TEST(TrendQuantityColour, TwentyTwoColoursNoTwoAlike) {
    std::set<uint32_t> colours;
    for (int quantity = 0; quantity < QuantityCount; ++quantity)
        colours.insert(TrendQuantityColour(quantity));
    EXPECT_EQ(size_t(QuantityCount), colours.size());
}
