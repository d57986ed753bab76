/*
 * Keeps each program's plot settings in its own section of a shared ini text, and works out where
 * a window fits on a screen. Reading goes from the file's text to ParseTrendSettings. Writing
 * reads the file again, lets MergeTrendSettings replace one section, and swaps the result in
 * through a temporary file. The placing functions are plain arithmetic on rectangles and touch no
 * file.
 */
#include "plugin/TrendSettings.h"

#include "Shared/Units/TextLocale.h"
#include "Shared/Units/UserFolders.h"
#include "plugin/TAVRShared.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Stripping the carriage return lets a file with CR LF line ends read the same. Blank text returns
// early because substr would throw on npos.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The optional keeps a stored 0 apart from text that is no number.
std::optional<int> WholeNumber(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        return std::nullopt;
    return value;
}

// A newline at the end of the text adds no empty last line, so repeated merging does not make the
// file grow.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether the line opens a section, and which.
bool SectionName(const std::string& line, std::string& name) {
    // The name is written only on success, so a caller's current section stays in force until the
    // next header. The size test keeps a lone "[" or "]" out; "[]" gives an empty name.
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    name = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

} // namespace

std::string TrendSettingsFileName() {
    return UserConfigFolder() + "/tavr/trend.ini";
}

TTrendSettings ParseTrendSettings(const std::string& text, const std::string& program) {
    TTrendSettings settings;
    std::string section;
    int left = 0, top = 0, width = 0, height = 0, geometryKeys = 0;
    for (const std::string& line : Lines(text)) {
        if (SectionName(line, section))
            continue;
        // Keys before the first header belong to the empty section name.
        if (section != program)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (key == "Ticked") {
            // The list is taken whole or not at all: "8,99,10" is ignored because 99 is out of
            // range, while "9,8,9" becomes 8, 9. An empty value has no items and stays valid,
            // which means that nothing is ticked, unlike a missing key.
            std::vector<int> ticked;
            std::istringstream items(value);
            bool valid = true;
            for (std::string item; std::getline(items, item, ',');) {
                const std::optional<int> quantity = WholeNumber(item);
                if (!quantity || *quantity < 0 || *quantity >= QuantityCount) {
                    valid = false;
                    break;
                }
                if (std::find(ticked.begin(), ticked.end(), *quantity) == ticked.end())
                    ticked.push_back(*quantity);
            }
            if (valid) {
                std::sort(ticked.begin(), ticked.end());
                settings.Ticked = ticked;
            }
        } else if (key == "Interval") {
            // Only the number is checked here; whether the interval is on offer is for the window
            // to decide.
            settings.IntervalMinutes = WholeNumber(value);
        } else if (key == "Left" || key == "Top" || key == "Width" || key == "Height") {
            const std::optional<int> number = WholeNumber(value);
            if (!number)
                continue;
            (key == "Left" ? left : key == "Top" ? top : key == "Width" ? width : height) = *number;
            ++geometryKeys;
        }
    }
    // A section with just Left, Top and Width counts 3 and leaves the geometry unset, as does a
    // size of zero or less.
    if (geometryKeys == 4 && width > 0 && height > 0)
        settings.Geometry = TTrendRect{left, top, width, height};
    return settings;
}

std::string MergeTrendSettings(const std::string& text, const std::string& program,
                               const TTrendSettings& settings) {
    std::string merged, section;
    bool inProgram = false;
    for (const std::string& line : Lines(text)) {
        // The flag is updated before the line is copied, so the program's own header is dropped
        // with its keys, including any key unknown here. The new section then goes at the end:
        // merging "a" into sections a, b gives b, a.
        if (SectionName(line, section))
            inProgram = section == program;
        if (!inProgram)
            merged += Trim(line) + "\n";
    }
    merged += "[" + program + "]\n";
    // An unset value writes no key, so that reading it back leaves it unset; an empty list still
    // writes "Ticked=".
    if (settings.Ticked) {
        std::string items;
        for (int quantity : *settings.Ticked)
            items += (items.empty() ? "" : ",") + std::to_string(quantity);
        merged += "Ticked=" + items + "\n";
    }
    if (settings.IntervalMinutes)
        merged += "Interval=" + std::to_string(*settings.IntervalMinutes) + "\n";
    if (settings.Geometry) {
        merged += "Left=" + std::to_string(settings.Geometry->Left) + "\n";
        merged += "Top=" + std::to_string(settings.Geometry->Top) + "\n";
        merged += "Width=" + std::to_string(settings.Geometry->Width) + "\n";
        merged += "Height=" + std::to_string(settings.Geometry->Height) + "\n";
    }
    return merged;
}

namespace {

std::string FileText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    // A missing file gives empty text, which parses to no settings and merges into a file with one
    // section.
    if (in)
        text << in.rdbuf();
    return text.str();
}

} // namespace

TTrendSettings ReadTrendSettings(const std::string& fileName, const std::string& program) {
    return ParseTrendSettings(FileText(fileName), program);
}

bool WriteTrendSettings(const std::string& fileName, const std::string& program,
                        const TTrendSettings& settings) {
    try {
        const size_t slash = fileName.find_last_of('/');
        // A bare name or a file directly under the root has no folder to create.
        if (slash != std::string::npos && slash > 0)
            ForceFolders(fileName.substr(0, slash));
    } catch (const std::exception&) {
        return false;
    }
    // The file is read again just before writing, so sections that other programs saved in the
    // meantime are kept.
    const std::string text = MergeTrendSettings(FileText(fileName), program, settings);
    // The temporary file lies in the same folder because rename cannot cross file systems; the
    // process id keeps two programs from writing to the same one.
    const std::string temporary = fileName + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered text may reach the disk only on closing, so the stream is tested after that; a
        // full disk then leaves the old file untouched.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

TTrendRect TrendKeepOnScreen(const TTrendRect& window, const TTrendRect& screen) {
    TTrendRect placed = window;
    // The size is cut first, so the upper bound given to std::clamp never falls below the lower
    // one, which would be undefined. On a screen from 0 to 1920, a window 400 wide at 1800 moves
    // to 1520.
    placed.Width = std::min(window.Width, screen.Width);
    placed.Height = std::min(window.Height, screen.Height);
    placed.Left = std::clamp(window.Left, screen.Left, screen.Left + screen.Width - placed.Width);
    placed.Top = std::clamp(window.Top, screen.Top, screen.Top + screen.Height - placed.Height);
    return placed;
}

TTrendRect TrendPlaceBeside(const TTrendRect& owner, int width, int height,
                            const TTrendRect& screen) {
    constexpr int Gap = 8;
    TTrendRect placed{owner.Left + owner.Width + Gap, owner.Top, width, height};
    // On a screen 1920 wide, an owner at 1000 that is 600 wide puts a 500 wide window at 1608,
    // past the edge, so it goes left to 1000 - 8 - 500 = 492. Had that been off the screen, it
    // would stand at 1920 - 500 = 1420.
    if (placed.Left + width > screen.Left + screen.Width) {
        const int left = owner.Left - Gap - width;
        placed.Left = left >= screen.Left ? left : screen.Left + screen.Width - width;
    }
    return TrendKeepOnScreen(placed, screen);
}
