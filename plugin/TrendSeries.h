#pragma once

// The samples behind the trend plot: every reading of the 22 measured quantities with the time
// it arrived, kept in a ring of fixed capacity so that a day of polling never grows beyond its
// bound. Free of Qt: the plot window asks it for the points of a time window, already thinned
// to what a screen can show, and for the CSV text of that window.

#include "plugin/TAVRShared.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct TTrendSample {
    int64_t TimeMs = 0; // milliseconds since 1970-01-01 UTC
    std::array<float, QuantityCount> Values{};
};

struct TTrendPoint {
    int64_t TimeMs;
    float Value;
};

// A run of points without a gap; a NaN reading ends one run and the next value starts another.
using TTrendSegment = std::vector<TTrendPoint>;

class TTrendSeries {
public:
    // A day at four readings a second: more than either polling loop delivers.
    static constexpr size_t DefaultCapacity = 24 * 3600 * 4;

    explicit TTrendSeries(size_t capacity = DefaultCapacity);

    // Adds a reading; once full, the oldest reading goes. A time earlier than the last one (the
    // clock was set back) is taken as the last one, so that times never run backwards.
    void Append(int64_t timeMs, const std::array<float, QuantityCount>& values);
    void Clear();

    size_t Size() const { return FCount; }
    size_t Capacity() const { return FCapacity; }
    // Oldest first.
    const TTrendSample& At(size_t index) const;
    int64_t LastTime() const { return FCount ? At(FCount - 1).TimeMs : 0; }

    // The positions [first, last) of the readings with from <= time <= to.
    std::pair<size_t, size_t> Range(int64_t fromMs, int64_t toMs) const;

    // The quantity's points between the two times, at most two points (the lowest and the
    // highest, in time order) for each of `buckets` equal slices of the window, split into runs
    // at NaN readings.
    std::vector<TTrendSegment> Points(int quantity, int64_t fromMs, int64_t toMs,
                                      int buckets) const;

private:
    size_t FCapacity;
    size_t FCount = 0;
    size_t FFirst = 0; // ring position of the oldest reading
    std::vector<TTrendSample> FSamples;
};

// The record's values by quantity: slot s holds the quantity captions[s] (a later slot wins); a
// slot captioned 22 or more is shown by no quantity, and a quantity that no slot holds is NaN.
std::array<float, QuantityCount> TrendReading(const TMeasurementRecord& record,
                                              const TCaptionTable& captions);

// The unit of a quantity by its index: "Вт", "вар", "В·А", "В", "А" or "Гц".
const char* TrendQuantityUnit(int quantity);

struct TTrendColumn {
    int Quantity;
    std::string Caption; // the header cell, e.g. "Ua, В"
};

// The readings between the two times as CSV for a spreadsheet: UTF-8 with a byte order mark, ";"
// between cells, CR LF line ends, a header line "Время" and the columns' captions, then one line
// a reading: its local time in ISO 8601 (2026-12-21T14:05:09.250) and each column's value with
// the given decimal separator; a NaN or infinite reading leaves its cell empty.
void WriteTrendCsv(std::ostream& out, const TTrendSeries& series, int64_t fromMs, int64_t toMs,
                   const std::vector<TTrendColumn>& columns, char decimalSeparator);

// The name a CSV file is saved under: the name as given, with ".csv" added when its last part
// has no extension.
std::string TrendCsvFileName(const std::string& name);

// The colour of a quantity's curve as 0xRRGGBB: one of 22 that differ at a glance, fixed by the
// quantity so that a curve keeps it whatever else is ticked.
uint32_t TrendQuantityColour(int quantity);

// The local time of the moment in ISO 8601 with milliseconds.
std::string TrendTimeText(int64_t timeMs);
