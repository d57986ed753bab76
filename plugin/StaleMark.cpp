/*
 * Remembers the last good cycle's time; a failure before the first good cycle marks nothing.
 */
#include "plugin/StaleMark.h"

void TStaleMark::Good(const TDateTimeParts& time) {
    FHaveData = true;
    FStale = false;
    FTime = time;
}

void TStaleMark::Failed() {
    FStale = FHaveData;
}

std::string TStaleMark::Text() const {
    return FStale ? "Данные от " + FormatDateTime("HH:mm:ss", FTime) : std::string();
}
