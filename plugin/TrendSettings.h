#pragma once

// What the trend plot remembers between openings, each program in a section of its own of
// $XDG_CONFIG_HOME/tavr/trend.ini: the quantities ticked, the interval and where the window
// was. The file holds only whole numbers in plain digits, so it reads the same in any locale.
// Also where the window goes when it opens. Free of Qt.

#include <optional>
#include <string>
#include <vector>

struct TTrendRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TTrendRect&) const = default;
};

struct TTrendSettings {
    std::optional<std::vector<int>> Ticked; // quantity indices; empty: none ticked
    std::optional<int> IntervalMinutes;
    std::optional<TTrendRect> Geometry; // the window's position and size
    bool operator==(const TTrendSettings&) const = default;
};

// $XDG_CONFIG_HOME/tavr/trend.ini (~/.config when the variable is not set).
std::string TrendSettingsFileName();

// The program's section of the file's text; keys that are missing or not whole numbers, and
// quantities out of range, are left unset.
TTrendSettings ParseTrendSettings(const std::string& text, const std::string& program);
// The file's text with the program's section replaced by the settings; the other programs'
// sections stay as they are.
std::string MergeTrendSettings(const std::string& text, const std::string& program,
                               const TTrendSettings& settings);

// Reads the program's settings; a missing or unreadable file gives none.
TTrendSettings ReadTrendSettings(const std::string& fileName, const std::string& program);
// Writes them, creating the folder; false when the file cannot be written. The old file is
// replaced only by a complete new one.
bool WriteTrendSettings(const std::string& fileName, const std::string& program,
                        const TTrendSettings& settings);

// Where a window of the given size opens beside its owner within the screen's free area: to
// the right of the owner, else to its left, else as far right as the screen allows; its top
// level with the owner's, moved up or down to stay on the screen.
TTrendRect TrendPlaceBeside(const TTrendRect& owner, int width, int height,
                            const TTrendRect& screen);
// A remembered place moved (and if need be shrunk) so that the whole window lies on the screen.
TTrendRect TrendKeepOnScreen(const TTrendRect& window, const TTrendRect& screen);
