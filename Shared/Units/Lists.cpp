/*
 * Keeps strings in a radix tree of sibling and child links, and offers byte-sum keys for values
 * and a plain text replacement. Siblings start with different bytes, so at most one node of a
 * level can continue a key; Add keeps this true by splitting a node where a new key departs from
 * it. The lookups go down the same way, consuming the text of one node per level. ValueKey builds
 * on ByteSampleSum for strings, doubles and large singles, so different values may share a key.
 */
#include "Shared/Units/Lists.h"

#include <cmath>
#include <cstring>

namespace {

TStringNode* NewStringNode(std::string text, int32_t value) {
    TStringNode* node = new TStringNode;
    node->Text = std::move(text);
    node->Terminal = true;
    node->Value = value;
    return node;
}

// The node of a level whose text begins with c; last is left at the level's last node.
template <typename Node> Node* FindSibling(Node* level, char c, Node** last = nullptr) {
    for (Node* node = level; node != nullptr; node = node->Sibling) {
        SUITE_ASSERT(!node->Text.empty());
        if (node->Text[0] == c)
            return node;
        if (last != nullptr)
            *last = node;
    }
    return nullptr;
}

// Recursion follows Child and the loop follows Sibling, so the call depth grows with the levels of
// the tree, not with the width of a level.
void FreeStringNodes(TStringNode* node) {
    while (node != nullptr) {
        FreeStringNodes(node->Child);
        TStringNode* sibling = node->Sibling;
        delete node;
        node = sibling;
    }
}

void CollectKeys(const TStringNode* node, const std::string& prefix,
                 std::vector<std::pair<std::string, int32_t>>& list) {
    if (node == nullptr)
        return;
    if (node->Terminal)
        list.emplace_back(prefix + node->Text, node->Value);
    CollectKeys(node->Sibling, prefix, list);
    // Only children get the extended prefix: a node stores just the part of the key that follows
    // its parent's text, while siblings share the parent's prefix.
    CollectKeys(node->Child, prefix + node->Text, list);
}

} // namespace

THashStringList::~THashStringList() {
    FreeStringNodes(Root);
}

void THashStringList::Add(const std::string& key, int32_t value) {
    SUITE_ASSERT(!key.empty());
    if (Root == nullptr) {
        Root = NewStringNode(key, value);
        return;
    }
    TStringNode* level = Root;
    std::string rest = key;
    for (;;) {
        TStringNode* last = nullptr;
        TStringNode* node = FindSibling(level, rest[0], &last);
        if (node == nullptr) {
            // The level holds at least one node here, so the failed search has set last to its
            // end.
            last->Sibling = NewStringNode(rest, value);
            return;
        }
        size_t n = 0;
        while (n < node->Text.size() && n < rest.size() && node->Text[n] == rest[n])
            ++n;
        // The key leaves the node's text early, so the node is split. With "abc" stored, adding
        // "abd" gives n = 2: the node becomes "ab", its tail "c" takes over the old value and
        // children, and "d" then joins "c" as a sibling.
        if (n < node->Text.size()) {
            TStringNode* tail = new TStringNode;
            tail->Text = node->Text.substr(n);
            tail->Terminal = node->Terminal;
            tail->Value = node->Value;
            tail->Child = node->Child;
            node->Text.resize(n);
            node->Terminal = false;
            node->Value = 0;
            node->Child = tail;
        }
        // The key ends exactly at this node. Adding an existing key again lands here too and
        // overwrites its value.
        if (n == rest.size()) {
            node->Terminal = true;
            node->Value = value;
            return;
        }
        rest.erase(0, n);
        if (node->Child == nullptr) {
            node->Child = NewStringNode(rest, value);
            return;
        }
        level = node->Child;
    }
}

bool THashStringList::Contains(const std::string& key) const {
    if (key.empty())
        return false;
    const TStringNode* level = Root;
    size_t pos = 0;
    while (level != nullptr) {
        const TStringNode* node = FindSibling(level, key[pos]);
        // A key that ends inside the node's text compares as a shorter string and so fails: "ab"
        // is not found when only "abc" is stored.
        if (node == nullptr || key.compare(pos, node->Text.size(), node->Text) != 0)
            return false;
        pos += node->Text.size();
        if (pos == key.size())
            return node->Terminal;
        level = node->Child;
    }
    return false;
}

size_t THashStringList::LongestPrefix(const char* input, size_t length) const {
    const TStringNode* level = Root;
    size_t consumed = 0;
    while (level != nullptr && consumed < length) {
        const TStringNode* node = FindSibling(level, input[consumed]);
        if (node == nullptr)
            break;
        size_t i = 0;
        while (i < node->Text.size() && consumed < length && node->Text[i] == input[consumed]) {
            ++i;
            ++consumed;
        }
        // A partial match ends the search, but its bytes still count: "abx" against a lone "abc"
        // gives 2.
        if (i < node->Text.size())
            break;
        level = node->Child;
    }
    return consumed;
}

bool THashStringList::FirstKey(std::string& key) const {
    key.clear();
    for (const TStringNode* node = Root; node != nullptr; node = node->Child) {
        key += node->Text;
        if (node->Terminal)
            return true;
    }
    key.clear();
    return false;
}

void THashStringList::GetKeys(std::vector<std::pair<std::string, int32_t>>& list) const {
    CollectKeys(Root, std::string(), list);
}

int32_t ByteSampleSum(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t sum = 0xDEADBEEFu;
    if (size == 0)
        return static_cast<int32_t>(sum);
    // At most 16 bytes are sampled: 15 bytes are all summed, while 40 bytes give step 3 and 14
    // samples. Bytes between the samples do not affect the result.
    size_t step = size / 16 + 1;
    for (size_t i = 0; i < size; i += step)
        sum += bytes[i];
    return static_cast<int32_t>(sum);
}

int32_t ValueKey(const Variant& value) {
    switch (value.Kind()) {
    case vkEmpty:
    case vkNull:
        return 0;
    case vkBoolean:
    case vkInt8:
    case vkInt16:
    case vkInt32:
    case vkUInt8:
    case vkUInt16:
        return static_cast<int32_t>(value.AsInt64());
    case vkUInt32:
    case vkInt64:
        return static_cast<int32_t>(static_cast<uint64_t>(value.AsInt64()));
    case vkSingle: {
        float x = static_cast<float>(value.AsDouble());
        // In this range the fraction is dropped, so 1.5 gets key 1. Larger values and NaN fail the
        // test and are summed as bytes, since converting them to int32_t would be undefined.
        if (std::fabs(x) < 2147483648.0f)
            return static_cast<int32_t>(x);
        return ByteSampleSum(&x, sizeof x);
    }
    case vkDouble: {
        double x = value.AsDouble();
        return ByteSampleSum(&x, sizeof x);
    }
    case vkString: {
        const std::string text = value.AsString();
        return ByteSampleSum(text.data(), text.size());
    }
    default:
        return value.ErrorCode();
    }
}

std::string ReplaceAll(const std::string& source, const std::string& oldText,
                       const std::string& newText) {
    // An empty oldText would match at every position without moving from, and the loop would not
    // end.
    if (oldText.empty())
        return source;
    std::string result;
    size_t from = 0;
    for (size_t at; (at = source.find(oldText, from)) != std::string::npos;) {
        result.append(source, from, at - from);
        result += newText;
        // The search resumes behind the match in source, so inserted text is not searched again:
        // "aaa" with "aa" replaced by "b" gives "ba".
        from = at + oldText.size();
    }
    result.append(source, from, std::string::npos);
    return result;
}
