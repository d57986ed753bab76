/*
 * Switching either way forgets the user's consent, but not freshness.
 */
#include "metrology/ContinuousLog.h"

void TContinuousLog::SetEnabled(bool enabled) {
    FEnabled = enabled;
    FAnswered = false;
}
