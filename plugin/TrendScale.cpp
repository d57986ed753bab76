/*
 * Works out round axis ranges, tick positions, their texts and the readout at a moment, all as
 * plain data for the plot to measure and paint. TrendValueAxes gathers the shown quantities by
 * unit and has SetTrendAxisRange choose each axis's range and ticks. TrendTimeTicks and
 * TrendReadoutAt both write their times through TrendClockText. Nothing is kept between calls but
 * constant tables, and the caller passes in the decimal separator.
 */
#include "plugin/TrendScale.h"

#include "Shared/Units/SysUtils.h"
#include "plugin/TAVRShared.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

// The order here is the order of the axes that TrendValueAxes returns. The names are compared with
// TrendQuantityUnit as text, so a quantity whose unit is not in the list gets no axis.
const std::vector<TTrendUnit>& TrendUnits() {
    static const std::vector<TTrendUnit> units{{"В", false},   {"Вт", false}, {"вар", false},
                                               {"В·А", false}, {"А", true},   {"Гц", true}};
    return units;
}

// std::to_chars ignores the locale and writes a point, which is then exchanged for the separator
// given. The sign goes only if no digit but zero is left: "-0.00" becomes "0.00", while "-0.01"
// keeps it.
std::string TrendTickText(double value, int decimals, char decimalSeparator) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                std::max(decimals, 0));
    std::string text(buffer, result.ptr);
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-')
        text.erase(0, 1);
    const size_t point = text.find('.');
    if (point != std::string::npos)
        text[point] = decimalSeparator;
    return text;
}

// Tries growing steps until the rounded range needs no more than maxTicks ticks. For 228.3 to
// 231.9 with 6 ticks it starts at 0.1: steps of 0.1, 0.2 and 0.5 need 37, 20 and 9 ticks, and a
// step of 1 gives 228 to 232 with 5.
void SetTrendAxisRange(TTrendValueAxis& axis, double low, double high, int maxTicks,
                       char decimalSeparator) {
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    maxTicks = std::max(maxTicks, 2);
    // A flat line still needs a span to draw in: a small one around its value, so that the
    // line runs through the middle of the plot.
    const double least = std::max(std::fabs(high), 1.0) * 1e-4;
    // A flat 230 gets a span of 0.023, from 229.9885 to 230.0115. Near zero the span is 0.0001, so
    // it never vanishes and the logarithm below stays defined.
    if (high - low < least) {
        const double middle = (low + high) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    const double span = high - low;
    double magnitude = std::pow(10.0, std::floor(std::log10(span / (maxTicks - 1))));
    double step = magnitude, from = 0, to = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        for (double factor : {1.0, 2.0, 5.0, 10.0}) {
            step = factor * magnitude;
            // A bound that is a multiple of the step but for rounding stays on it.
            from = std::floor(low / step + 1e-9) * step;
            to = std::ceil(high / step - 1e-9) * step;
            // High has to end up above Low, as the plot divides by their difference.
            if (to <= from)
                to = from + step;
            if (std::lround((to - from) / step) + 1 <= maxTicks)
                break;
        }
        // The break above leaves only the loop over the factors, so the test is repeated here to
        // end the outer one.
        if (std::lround((to - from) / step) + 1 <= maxTicks)
            break;
        magnitude *= 10;
    }
    axis.Low = from;
    axis.High = to;
    axis.Step = step;
    // As many places as the step needs: 0.5 gives 1, 0.02 gives 2, and 10 gives none. The small
    // addend keeps a power of ten such as 0.001 from slipping to one place more through rounding.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    axis.Ticks.clear();
    axis.Labels.clear();
    const long count = std::lround((to - from) / step);
    for (long i = 0; i <= count; ++i) {
        // Each tick is computed from its index rather than by adding steps up, so rounding errors
        // do not grow along the axis.
        const double value = from + static_cast<double>(i) * step;
        axis.Ticks.push_back(value);
        axis.Labels.push_back(TrendTickText(value, decimals, decimalSeparator));
    }
}

std::vector<TTrendValueAxis> TrendValueAxes(const std::vector<int>& shown,
                                            const std::vector<double>& low,
                                            const std::vector<double>& high, int maxTicks,
                                            char decimalSeparator) {
    std::vector<TTrendValueAxis> axes;
    for (const TTrendUnit& unit : TrendUnits()) {
        TTrendValueAxis axis;
        axis.Unit = unit.Name;
        axis.Right = unit.Right;
        double from = NAN, to = NAN;
        for (int quantity : shown) {
            if (axis.Unit != TrendQuantityUnit(quantity))
                continue;
            axis.Quantities.push_back(quantity);
            const size_t q = static_cast<size_t>(quantity);
            // A quantity beyond the end of the vector counts as having no reading. If none of the
            // unit's curves has one, from and to stay NaN, and SetTrendAxisRange turns them into 0
            // to 1.
            if (q < low.size() && std::isfinite(low[q]))
                from = std::isnan(from) ? low[q] : std::min(from, low[q]);
            if (q < high.size() && std::isfinite(high[q]))
                to = std::isnan(to) ? high[q] : std::max(to, high[q]);
        }
        if (axis.Quantities.empty())
            continue;
        std::sort(axis.Quantities.begin(), axis.Quantities.end());
        SetTrendAxisRange(axis, from, to, maxTicks, decimalSeparator);
        axes.push_back(std::move(axis));
    }
    return axes;
}

namespace {

struct tm LocalTime(int64_t timeMs) {
    // Rounds down for times before 1970 too: -1 ms belongs to second -1, where plain division
    // would give 0.
    const time_t seconds = static_cast<time_t>(timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    return local;
}

// Division rounded down for a positive b: -1 by 1000 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

std::string TrendClockText(int64_t timeMs, bool milliseconds, char decimalSeparator) {
    const struct tm local = LocalTime(timeMs);
    std::string text = Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    if (milliseconds)
        text += Format("%c%03d", decimalSeparator,
                       static_cast<int>(timeMs - FloorDiv(timeMs, 1000) * 1000));
    return text;
}

TTrendTimeTicks TrendTimeTicks(int64_t fromMs, int64_t toMs, int maxTicks, char decimalSeparator) {
    static const int64_t steps[] = {10,      20,      50,       100,      200,      500,
                                    1000,    2000,    5000,     10000,    15000,    30000,
                                    60000,   120000,  300000,   600000,   900000,   1800000,
                                    3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    TTrendTimeTicks ticks;
    if (toMs <= fromMs)
        return ticks;
    maxTicks = std::max(maxTicks, 1);
    ticks.StepMs = steps[std::size(steps) - 1];
    // The quotient plus one is the most ticks the step can produce. A span of 66000 with 8 ticks
    // allowed passes over 5000, which could give 14, and takes 10000 with 7. If no step is coarse
    // enough, the day stays.
    for (int64_t step : steps)
        if ((toMs - fromMs) / step + 1 <= maxTicks) {
            ticks.StepMs = step;
            break;
        }
    // Whole minutes and hours of the local clock, not of UTC.
    const int64_t offsetMs = static_cast<int64_t>(LocalTime(fromMs).tm_gmtoff) * 1000;
    // The time is shifted to local time, rounded down to the step and shifted back. With no offset
    // and a step of 10000, a start at 12345 gives 10000, which lies before the span, so the first
    // tick becomes 20000.
    int64_t tick = FloorDiv(fromMs + offsetMs, ticks.StepMs) * ticks.StepMs - offsetMs;
    if (tick < fromMs)
        tick += ticks.StepMs;
    for (; tick <= toMs; tick += ticks.StepMs) {
        ticks.Times.push_back(tick);
        ticks.Labels.push_back(TrendClockText(tick, ticks.StepMs < 1000, decimalSeparator));
    }
    return ticks;
}

TTrendReadout TrendReadoutAt(const TTrendSeries& series, const std::vector<int>& shown,
                             int64_t fromMs, int64_t toMs, int64_t atMs, char decimalSeparator) {
    TTrendReadout readout;
    const auto [first, last] = series.Range(fromMs, toMs);
    if (first >= last)
        return readout;
    // The first reading at or after the moment, or the one before it if that is nearer.
    size_t index = atMs >= toMs ? last - 1 : series.Range(atMs, toMs).first;
    // Guards the index when no reading follows atMs or when atMs lies before the span. After it,
    // the reading before is taken if it is as near or nearer: between 1000 and 2000, a moment of
    // 1500 picks 1000.
    index = std::clamp(index, first, last - 1);
    if (index > first && atMs - series.At(index - 1).TimeMs <= series.At(index).TimeMs - atMs)
        --index;
    const TTrendSample& sample = series.At(index);
    readout.Valid = true;
    readout.TimeMs = sample.TimeMs;
    readout.Time = TrendClockText(sample.TimeMs, true, decimalSeparator);
    for (int quantity : shown) {
        std::string text = Quantities[quantity].Designation + std::string(" = ");
        const float value = sample.Values[quantity];
        text += FormatMeasuredValue(value, decimalSeparator);
        // For NaN the formatted text stands alone, without a unit after it.
        if (!std::isnan(value))
            text += std::string(" ") + TrendQuantityUnit(quantity);
        readout.Lines.push_back({quantity, std::move(text)});
    }
    return readout;
}
