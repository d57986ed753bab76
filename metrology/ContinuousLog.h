#pragma once

// Continuous logging: while it is on and polling runs, a row of the measurement log at each
// interval, written only from a good cycle that came after the last row. The question before
// the first row is asked as for a single save; the rows after it go without one.
class TContinuousLog {
public:
    static constexpr int MinInterval = 1; // seconds
    static constexpr int MaxInterval = 3600;
    static constexpr int DefaultInterval = 10;

    // Switching on starts anew: the question comes again before the first row.
    void SetEnabled(bool enabled);
    bool Enabled() const { return FEnabled; }

    // Polling starts anew: the values shown until its first good cycle are an earlier polling's.
    void PollingStarted() { FFresh = false; }
    void GoodCycle() { FFresh = true; }
    void FailedCycle() { FFresh = false; }
    // At an interval's end: whether a row is written now.
    bool RowDue(bool polling) const { return FEnabled && polling && FFresh; }
    // Whether the question comes before this row.
    bool Asks() const { return !FAnswered; }
    // The user said yes to writing the rows.
    void Answered() { FAnswered = true; }
    void RowWritten() { FFresh = false; }

private:
    bool FEnabled = false;
    bool FFresh = false;
    bool FAnswered = false;
};
