#pragma once

#include <string>
#include <utility>
#include <vector>

// A settings file of sections and "key=value" lines. Section and key names compare without
// regard to letter case; sections and keys keep the order in which they first appeared.
// Integers are decimal, Booleans are written as 1 and 0. Writes change the memory copy;
// UpdateFile puts it on disk.
class TIniFile {
public:
    // Reads the file when it exists; a missing file reads as empty.
    explicit TIniFile(std::string fileName);
    // Reads readFrom (missing: empty) and writes to fileName.
    TIniFile(std::string fileName, const std::string& readFrom);

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // A value that is not a decimal integer reads as the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // "0" is false, any other integer true; other texts read as the default.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    bool ValueExists(const std::string& section, const std::string& key) const;

    // Writes the whole file, replacing the old one only once the new one is complete.
    // Raises EOSError when it cannot be written.
    void UpdateFile() const;

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
    };

    const TSection* FindSection(const std::string& name) const;
    const std::string* FindValue(const std::string& section, const std::string& key) const;

    std::string FFileName;
    std::vector<TSection> FSections;
};
