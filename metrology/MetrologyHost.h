#pragma once

#include "metrology/MetrologyDevice.h"

#include <string>

// What the calibration, write and ADC dialogs need of the main window: the shared device and
// its status bar.
class IMetrologyHost {
public:
    virtual ~IMetrologyHost() = default;
    virtual TMetrologyDevice& Device() = 0;
    // Shows a status text in the main window's status bar at once.
    virtual void ShowStatus(const std::string& text) = 0;
};
