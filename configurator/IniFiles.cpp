/*
 * Keeps a settings file in memory as ordered sections of ordered key and value pairs. The
 * constructor parses the text once, reads search that copy and writes change it or append to it;
 * UpdateFile then writes the whole file from the copy. Comment lines and lines that fit no section
 * are dropped in reading, so a rewritten file no longer has them.
 */
#include "configurator/IniFiles.h"

#include "Shared/Units/SysUtils.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// ASCII letters match in either case, "Top" and "TOP"; bytes from 128 up must be equal, so
// Cyrillic names in UTF-8 do differ by case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x < 128 && y < 128 ? std::tolower(x) != std::tolower(y) : x != y)
            return false;
    }
    return true;
}

// Strips "\r" as well: the file is read in binary mode, where a line ending in "\r\n" keeps it.
std::string Trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool ParseInteger(const std::string& text, int& value) {
    std::string t = Trim(text);
    // The whole text must be one number that fits an int: "-5" passes, while "12x", "+5" and
    // "3000000000" do not.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

} // namespace

TIniFile::TIniFile(std::string fileName) : TIniFile(fileName, fileName) {}

TIniFile::TIniFile(std::string fileName, const std::string& readFrom)
    : FFileName(std::move(fileName)) {
    std::ifstream in(readFrom, std::ios::binary);
    std::string line;
    TSection* current = nullptr;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            std::string name = t.substr(1, t.size() - 2);
            // A section name that comes again continues the first section. The pointer is set anew
            // after each push_back, which may move the sections.
            current = const_cast<TSection*>(FindSection(name));
            if (!current) {
                FSections.push_back({name, {}});
                current = &FSections.back();
            }
            continue;
        }
        size_t eq = t.find('=');
        if (!current || eq == std::string::npos)
            continue;
        // The first "=" divides the line, so "a=b=c" gives the key "a" and the value "b=c". Of
        // repeated keys the first one holds.
        std::string key = Trim(t.substr(0, eq));
        if (!FindValue(current->Name, key))
            current->Values.emplace_back(key, Trim(t.substr(eq + 1)));
    }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& name) const {
    for (const TSection& s : FSections)
        if (SameName(s.Name, name))
            return &s;
    return nullptr;
}

const std::string* TIniFile::FindValue(const std::string& section, const std::string& key) const {
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const auto& [k, v] : s->Values)
        if (SameName(k, key))
            return &v;
    return nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindValue(section, key) != nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const std::string* v = FindValue(section, key);
    return v ? *v : defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    int value;
    const std::string* v = FindValue(section, key);
    return v && ParseInteger(*v, value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    TSection* s = const_cast<TSection*>(FindSection(section));
    if (!s) {
        FSections.push_back({section, {}});
        s = &FSections.back();
    }
    // An existing key keeps its place and its spelling; only the value changes.
    for (auto& [k, v] : s->Values)
        if (SameName(k, key)) {
            v = value;
            return;
        }
    s->Values.emplace_back(key, value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::UpdateFile() const {
    std::ostringstream text;
    for (const TSection& s : FSections) {
        text << '[' << s.Name << "]\n";
        for (const auto& [k, v] : s.Values)
            text << k << '=' << v << '\n';
        text << '\n';
    }
    // The text goes to a file beside the target that then takes its name, so a failed write leaves
    // the old settings in place.
    std::string temp = FFileName + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        RaiseLastOSError();
    std::string data = text.str();
    bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Taken at once, because fclose and remove may change errno before the error is raised.
    int err = errno;
    if (std::fclose(f) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written || std::rename(temp.c_str(), FFileName.c_str()) != 0) {
        if (written)
            err = errno;
        std::remove(temp.c_str());
        RaiseOSError(err);
    }
}
