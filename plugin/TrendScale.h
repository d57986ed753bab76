#pragma once

// The scales of the trend plot: which value axes the curves shown need (one a unit, on the
// unit's side), their round ranges and tick texts, the ticks of the time axis, and the readout
// of the values at a moment under the cursor. Free of Qt: the plot window measures and paints
// the texts given here.

#include "plugin/TrendSeries.h"

#include <cstdint>
#include <string>
#include <vector>

// The units in the order of their axes from the plot outwards: voltages and powers on the left,
// currents and frequency on the right, so that the usual pairs (phase voltages with frequency,
// currents with powers) face each other.
struct TTrendUnit {
    const char* Name;
    bool Right;
};
const std::vector<TTrendUnit>& TrendUnits();

struct TTrendValueAxis {
    std::string Unit;
    bool Right = false;
    std::vector<int> Quantities; // the curves drawn against it, in index order
    double Low = 0, High = 1;    // the axis runs from Low to High, both on a tick
    double Step = 1;
    std::vector<double> Ticks;
    std::vector<std::string> Labels; // one a tick, with the decimal separator given
};

// A round range that holds [low, high], with at most maxTicks ticks a step of 1, 2 or 5 times a
// power of ten apart; a flat line gets one step above it.
void SetTrendAxisRange(TTrendValueAxis& axis, double low, double high, int maxTicks,
                       char decimalSeparator);

// The axes for the curves shown, in the order of TrendUnits: at most one a unit. `low` and
// `high` hold each quantity's extremes over the plotted span (NaN where it has no reading);
// an axis whose curves have no reading runs from 0 to 1.
std::vector<TTrendValueAxis> TrendValueAxes(const std::vector<int>& shown,
                                            const std::vector<double>& low,
                                            const std::vector<double>& high, int maxTicks,
                                            char decimalSeparator);

// The tick's text: `decimals` places, the separator given, no group separator, no "-0".
std::string TrendTickText(double value, int decimals, char decimalSeparator);

struct TTrendTimeTicks {
    int64_t StepMs = 1000;
    std::vector<int64_t> Times;
    std::vector<std::string> Labels; // local time "14:05:10", with ",250" below a second's step
};

// The ticks of the time axis over [fromMs, toMs]: the smallest round step (10 ms up to a day)
// that leaves at most maxTicks of them, on whole multiples of the step in local time.
TTrendTimeTicks TrendTimeTicks(int64_t fromMs, int64_t toMs, int maxTicks, char decimalSeparator);

// The local time of day "14:05:09", with the milliseconds after the separator given when
// `milliseconds` ("14:05:09,250").
std::string TrendClockText(int64_t timeMs, bool milliseconds, char decimalSeparator);

struct TTrendReadoutLine {
    int Quantity;
    std::string Text; // "Ua = 230,5 В"; "Ua = <нет данных>" for a gap
};

struct TTrendReadout {
    bool Valid = false; // false: no reading in the span
    int64_t TimeMs = 0;
    std::string Time; // the reading's local time with milliseconds
    std::vector<TTrendReadoutLine> Lines;
};

// The reading nearest to atMs among those of [fromMs, toMs], with each shown quantity's value
// as the windows show values.
TTrendReadout TrendReadoutAt(const TTrendSeries& series, const std::vector<int>& shown,
                             int64_t fromMs, int64_t toMs, int64_t atMs, char decimalSeparator);
