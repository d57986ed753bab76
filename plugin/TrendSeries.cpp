/*
 * Stores timed readings in a ring and turns a time window of them into curve points or CSV rows.
 * Append keeps the times from running backwards, and Range depends on that order to find a window
 * by binary search. Points and WriteTrendCsv both take their positions from Range and fetch the
 * samples through At, oldest first. NaN means "not measured" throughout: TrendReading puts it in,
 * Points breaks a curve at it and the CSV leaves the cell empty.
 */
#include "plugin/TrendSeries.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <algorithm>
#include <cmath>
#include <ctime>

// At least one place is needed: with a capacity of 0, Append would go straight to overwriting an
// element of an empty vector and divide by zero.
TTrendSeries::TTrendSeries(size_t capacity) : FCapacity(std::max<size_t>(capacity, 1)) {}

void TTrendSeries::Append(int64_t timeMs, const std::array<float, QuantityCount>& values) {
    // LastTime() is 0 while the series is empty, so no stored time is negative. After a reading at
    // 5000, one at 4200 is stored as 5000.
    TTrendSample sample{std::max(timeMs, LastTime()), values};
    if (FSamples.size() < FCapacity) {
        FSamples.push_back(sample);
        ++FCount;
        return;
    }
    // The ring is full and FFirst marks the oldest reading, so the new one takes its place and the
    // next becomes the oldest. With capacity 3 and FFirst 2, FFirst wraps to 0.
    FSamples[FFirst] = sample;
    FFirst = (FFirst + 1) % FCapacity;
}

void TTrendSeries::Clear() {
    FSamples.clear();
    FCount = 0;
    // Refilling appends from position 0, so the oldest reading has to be there again.
    FFirst = 0;
}

const TTrendSample& TTrendSeries::At(size_t index) const {
    // The index must be below Size(); an empty series would divide by zero here. In a full ring of
    // 4 with FFirst 3, index 2 is position 5 % 4 = 1.
    return FSamples[(FFirst + index) % FSamples.size()];
}

std::pair<size_t, size_t> TTrendSeries::Range(int64_t fromMs, int64_t toMs) const {
    // Times never run backwards, so both ends are found by halving.
    auto lowerBound = [this](int64_t time, bool after) {
        // Finds the first position whose time is at or past the given one, or strictly past it
        // when after is set. With times 10, 20, 20, 30, Range(20, 20) gives {1, 3}.
        size_t low = 0, high = FCount;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            const int64_t t = At(middle).TimeMs;
            if (after ? t <= time : t < time)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    if (toMs < fromMs)
        return {0, 0};
    return {lowerBound(fromMs, false), lowerBound(toMs, true)};
}

namespace {

// The lowest and highest point of one slice of the window, written in time order.
class TBucket {
public:
    void Add(const TTrendPoint& point) {
        // The point must not be NaN: a NaN stored first would make every later comparison false.
        // Strict comparisons keep the earliest of equal values.
        if (!FUsed || point.Value < FLow.Value)
            FLow = point;
        if (!FUsed || point.Value > FHigh.Value)
            FHigh = point;
        FUsed = true;
    }
    void FlushInto(TTrendSegment& segment) {
        if (!FUsed)
            return;
        const bool lowFirst = FLow.TimeMs <= FHigh.TimeMs;
        segment.push_back(lowFirst ? FLow : FHigh);
        // A slice with one reading, or with equal values throughout, has the same point as low and
        // high and writes it once.
        if (FLow.TimeMs != FHigh.TimeMs || FLow.Value != FHigh.Value)
            segment.push_back(lowFirst ? FHigh : FLow);
        FUsed = false;
    }

private:
    bool FUsed = false;
    TTrendPoint FLow{}, FHigh{};
};

} // namespace

std::vector<TTrendSegment> TTrendSeries::Points(int quantity, int64_t fromMs, int64_t toMs,
                                                int buckets) const {
    std::vector<TTrendSegment> segments;
    if (quantity < 0 || quantity >= QuantityCount)
        return segments;
    const auto [first, last] = Range(fromMs, toMs);
    // A width of at least 1 ms keeps the division below defined for very short windows. For 60000
    // ms and 600 buckets the width is 100, so a reading 250 ms into the window falls in slice 2.
    const int64_t width = std::max<int64_t>(1, (toMs - fromMs) / std::max(buckets, 1));
    TTrendSegment segment;
    TBucket bucket;
    int64_t bucketIndex = -1;
    auto endSegment = [&] {
        bucket.FlushInto(segment);
        if (!segment.empty())
            segments.push_back(std::move(segment));
        // A moved-from vector has no specified content, so it is emptied before the next run uses
        // it.
        segment.clear();
    };
    for (size_t i = first; i < last; ++i) {
        const TTrendSample& sample = At(i);
        const float value = sample.Values[quantity];
        if (std::isnan(value)) {
            endSegment();
            continue;
        }
        const int64_t index = (sample.TimeMs - fromMs) / width;
        // Samples come in time order, so a new index means the previous slice is complete. The
        // starting -1 matches no slice, and flushing an unused bucket does nothing.
        if (index != bucketIndex)
            bucket.FlushInto(segment);
        bucketIndex = index;
        bucket.Add({sample.TimeMs, value});
    }
    // The last slice and run are still open when the loop ends.
    endSegment();
    return segments;
}

std::array<float, QuantityCount> TrendReading(const TMeasurementRecord& record,
                                              const TCaptionTable& captions) {
    std::array<float, QuantityCount> values;
    values.fill(std::nanf(""));
    for (int slot = 0; slot < QuantityCount; ++slot)
        if (captions[slot] < QuantityCount)
            values[captions[slot]] = RecordValue(record, slot);
    return values;
}

const char* TrendQuantityUnit(int quantity) {
    if (quantity >= 0 && quantity <= 3)
        return "Вт";
    if (quantity >= 4 && quantity <= 7)
        return "вар";
    if (quantity >= 8 && quantity <= 13)
        return "В";
    if (quantity >= 14 && quantity <= 16)
        return "А";
    if (quantity == 17)
        return "Гц";
    // Reached by 18 to 21, and by any index out of range.
    return "В·А";
}

std::string TrendTimeText(int64_t timeMs) {
    const time_t seconds = static_cast<time_t>(timeMs / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(timeMs % 1000));
}

// Each column's Quantity indexes the sample unchecked, so it must be from 0 to QuantityCount - 1.
// Write errors stay in the stream's state for the caller to test.
void WriteTrendCsv(std::ostream& out, const TTrendSeries& series, int64_t fromMs, int64_t toMs,
                   const std::vector<TTrendColumn>& columns, char decimalSeparator) {
    out << "\xEF\xBB\xBF"
        << "Время";
    for (const TTrendColumn& column : columns)
        out << ';' << column.Caption;
    out << "\r\n";
    const auto [first, last] = series.Range(fromMs, toMs);
    for (size_t i = first; i < last; ++i) {
        const TTrendSample& sample = series.At(i);
        out << TrendTimeText(sample.TimeMs);
        for (const TTrendColumn& column : columns) {
            out << ';';
            // A spreadsheet reads no common text as infinity: such a cell stays empty, as for
            // a value not measured.
            const float value = sample.Values[column.Quantity];
            if (std::isfinite(value))
                out << FloatToStrPrecision(value, 7, decimalSeparator);
        }
        out << "\r\n";
    }
}

std::string TrendCsvFileName(const std::string& name) {
    const size_t base = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot counts only after the first character of the last part: "/a.b/trend" and "/tmp/.x"
    // both get ".csv".
    const bool extension =
        dot != std::string::npos && (base == std::string::npos || dot > base + 1);
    return extension || name.empty() ? name : name + ".csv";
}

uint32_t TrendQuantityColour(int quantity) {
    // Dark and saturated enough to read on white, no two alike: the quantities of a group
    // (phases A, B, C and the total) differ in hue, not only in shade.
    static const uint32_t colours[QuantityCount] = {
        0x000000, 0xE6194B, 0x3CB44B, 0x4363D8, 0x7F7F7F, 0xF58231, 0x911EB4, 0x46A0A0,
        0xC8A000, 0x1F77B4, 0xD62728, 0x2CA02C, 0x9467BD, 0x8C564B, 0xE377C2, 0x800000,
        0x000075, 0xBCBD22, 0x808000, 0xF032E6, 0x17BECF, 0xAA6E28};
    // An index out of range gets black, the same as quantity 0.
    return quantity >= 0 && quantity < QuantityCount ? colours[quantity] : 0x000000;
}
