/*
 * Turns a mismatch between the bytes written to a device and the bytes read back into a list of
 * differences, a message and an exception. CompareBytes feeds both the exception's text, composed
 * once at construction, and Differences, which compares the stored bytes anew at each call.
 */
#include "Shared/Units/ReadBack.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/TextLocale.h"

#include <algorithm>

namespace {

std::string DifferencesText(int address, const std::vector<uint8_t>& written,
                            const std::vector<uint8_t>& read) {
    std::vector<std::string> items;
    for (const TByteDifference& d : CompareBytes(address, written, read))
        items.push_back(ByteDifferenceText(d));
    return ReadBackMessage(items);
}

} // namespace

std::vector<TByteDifference> CompareBytes(int address, const std::vector<uint8_t>& written,
                                          const std::vector<uint8_t>& read) {
    std::vector<TByteDifference> differences;
    const size_t n = std::min(written.size(), read.size());
    // Written 01 02 and read 01 03 from address 16 give one entry: address 17, written 2, read 3.
    for (size_t i = 0; i < n; ++i)
        if (written[i] != read[i])
            differences.push_back({address + static_cast<int>(i), written[i], read[i]});
    return differences;
}

std::string ByteDifferenceText(const TByteDifference& difference) {
    return Format("адрес %04X: записано %02X, прочитано %02X",
                  static_cast<unsigned>(difference.Address), difference.Written, difference.Read);
}

std::string ReadBackMessage(const std::vector<std::string>& items) {
    std::string text = "После записи прочитано другое значение: ";
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? "; " : "") + items[i];
    return text;
}

// The base class is initialised before the members, so the text is composed while both parameters
// still hold their bytes; the moves come after it.
EReadBackError::EReadBackError(int address, std::vector<uint8_t> written, std::vector<uint8_t> read)
    : Exception(DifferencesText(address, written, read)), FAddress(address),
      FWritten(std::move(written)), FRead(std::move(read)) {}

// Out of line, so that the class has one home in every binary that links this unit.
EReadBackError::~EReadBackError() = default;

std::vector<TByteDifference> EReadBackError::Differences() const {
    return CompareBytes(FAddress, FWritten, FRead);
}

// A missing key gives an empty text, which differs from FALSE, so the read-back stays on.
bool ReadBackWanted(const std::string& settings) {
    return !SameText(GetParamValue(settings, "ReadBack"), "FALSE");
}
