/*
 * Explains a failed read-back in terms of the tree's fields. The bytes written and the bytes read
 * are laid into two memory images at the same address, each active field is decoded from both, and
 * the two value texts are compared. The error text lists those differences and then the differing
 * bytes left without a field.
 */
#include "configurator/ReadBackFields.h"

#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"

#include <set>

namespace {

void PutBytes(TMemory& image, int address, const std::vector<uint8_t>& bytes) {
    TMemoryBlock* block =
        image.AddBlock(static_cast<uint16_t>(address), static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block->Data);
}

} // namespace

std::vector<TFieldDifference> ReadBackDifferences(const TDataNode& root,
                                                  const EReadBackError& error,
                                                  std::vector<TByteDifference>* unnamed) {
    // Only the length that both sides have is compared, so the two images cover the same
    // addresses, from `first` up to but not including `end`.
    const size_t compared = std::min(error.Written().size(), error.Read().size());
    const int first = error.Address();
    const int end = first + static_cast<int>(compared);
    TMemory written, read;
    PutBytes(written, first, {error.Written().begin(), error.Written().begin() + compared});
    PutBytes(read, first, {error.Read().begin(), error.Read().begin() + compared});

    std::vector<TFieldDifference> fields;
    std::set<int> named;
    ForEachActiveField(root, [&](const TDataNode& field) {
        const int size = NodeTypeSize(field.Scheme->NodeType);
        // A field covered only in part is left out: with 0010..0013 compared, a two-byte field at
        // 0013 would end at 0015, past `end` (0014).
        if (field.Addr < first || size <= 0 || field.Addr + size > end)
            return;
        // A stand-in of the field, so that the tree keeps its values.
        TDataNode value;
        value.Scheme = field.Scheme;
        value.Addr = field.Addr;
        ReadValue(value, written);
        const std::string sent = FieldValueText(value);
        ReadValue(value, read);
        const std::string got = FieldValueText(value);
        // Bytes can differ while the texts agree; they then stay out of `named` and are reported
        // as plain bytes.
        if (sent == got)
            return;
        fields.push_back({FieldKey(field), sent, got});
        for (int a = field.Addr; a < field.Addr + size; ++a)
            named.insert(a);
    });
    if (unnamed) {
        unnamed->clear();
        for (const TByteDifference& d : error.Differences())
            if (!named.count(d.Address))
                unnamed->push_back(d);
    }
    return fields;
}

std::string ReadBackErrorText(const TDataNode& root, const EReadBackError& error) {
    std::vector<TByteDifference> unnamed;
    std::vector<std::string> items;
    for (const TFieldDifference& d : ReadBackDifferences(root, error, &unnamed))
        items.push_back(Format("%s: записано %s, прочитано %s", d.Path.c_str(), d.ValueA.c_str(),
                               d.ValueB.c_str()));
    for (const TByteDifference& d : unnamed)
        items.push_back(ByteDifferenceText(d));
    return ReadBackMessage(items);
}
