#pragma once

// Whether the values a polling window shows are those of an earlier cycle: a failed cycle
// leaves the last good cycle's values on show, marked with that cycle's time until a good cycle
// comes again.

#include "Shared/Units/TextLocale.h"

#include <string>

class TStaleMark {
public:
    // A good cycle's values are shown; the mark goes.
    void Good(const TDateTimeParts& time);
    // A cycle failed. The values shown become stale when there are any.
    void Failed();
    bool Stale() const { return FStale; }
    // "Данные от 18:14:23" while stale; otherwise empty.
    std::string Text() const;

private:
    bool FHaveData = false;
    bool FStale = false;
    TDateTimeParts FTime;
};
