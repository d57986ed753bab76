#pragma once

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A first-in-first-out list of item references. The list never frees its items.
template <typename T> class TLinkedList {
public:
    struct TNode {
        T* Item;
        TNode* Prev;
        TNode* Next;
    };
    using TPosition = TNode*;

    TLinkedList() = default;
    TLinkedList(const TLinkedList&) = delete;
    TLinkedList& operator=(const TLinkedList&) = delete;
    // Frees the nodes left in the list (never their items).
    ~TLinkedList() {
        while (!IsEmpty())
            Pop();
    }

    void Add(T* item) {
        TNode* node = new TNode{item, Last, nullptr};
        if (First == nullptr)
            First = node;
        else
            Last->Next = node;
        Last = node;
    }

    T* Pop() {
        SUITE_ASSERT(First != nullptr);
        TNode* node = First;
        if (node->Next != nullptr)
            node->Next->Prev = nullptr;
        else
            Last = nullptr;
        First = node->Next;
        T* item = node->Item;
        delete node;
        return item;
    }

    bool IsEmpty() const { return First == nullptr; }

    // Returns the item at position and moves position to the following node.
    T* Next(TPosition& position) const {
        SUITE_ASSERT(position != nullptr);
        T* item = position->Item;
        position = position->Next;
        return item;
    }

    TNode* First = nullptr;
    TNode* Last = nullptr;
};

// One node of the radix tree of THashStringList.
struct TStringNode {
    std::string Text; // never empty
    bool Terminal = false;
    int32_t Value = 0;
    TStringNode* Sibling = nullptr;
    TStringNode* Child = nullptr;
};

// A radix tree of byte strings: a string set and a longest-prefix matcher. Owns its nodes.
class THashStringList {
public:
    THashStringList() = default;
    THashStringList(const THashStringList&) = delete;
    THashStringList& operator=(const THashStringList&) = delete;
    ~THashStringList();

    void Add(const std::string& key, int32_t value = 0);
    bool Contains(const std::string& key) const;
    // Length of the longest prefix of input that some stored key begins with.
    size_t LongestPrefix(const char* input, size_t length) const;
    size_t LongestPrefix(const std::string& input) const {
        return LongestPrefix(input.data(), input.size());
    }
    // The key reached from Root by Child links; false when the tree is empty.
    bool FirstKey(std::string& key) const;
    // Appends every stored key with its value: a node's key, its siblings', then its children's.
    void GetKeys(std::vector<std::pair<std::string, int32_t>>& list) const;

    TStringNode* Root = nullptr;
};

// A pool of reusable objects. Objects in the pool belong to it; Get hands one over to the taker.
template <typename T> class TPool {
public:
    TPool() = default;
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;
    ~TPool() {
        while (!FItems.empty()) {
            delete FItems.back();
            FItems.pop_back();
        }
    }

    // The object put last, or null when the pool is empty.
    T* Get() {
        if (FItems.empty())
            return nullptr;
        T* item = FItems.back();
        FItems.pop_back();
        return item;
    }

    void Put(T* item) {
        for (T* idle : FItems)
            SUITE_ASSERT(idle != item);
        FItems.push_back(item);
    }

private:
    std::vector<T*> FItems;
};

// Object references grouped under integer keys. Keys are kept in a singly linked list, most
// recently added key first; the entries of one key form a chain in the order of adding. Indexes
// beside the lists find a key's chain and a key's entry for a value at once, so that a large
// constant pool, whose keys collide often, stays linear.
template <typename T> class THashList {
public:
    struct TEntry {
        int32_t Key;
        T* Value;
        TEntry* NextKey; // head entries only
        TEntry* Next;
        TEntry* Last;    // head entries only
        TEntry* PrevKey; // head entries only; null for First
        TEntry* Prev;    // the entry before in the chain; null for the head
    };

    THashList() = default;
    THashList(const THashList&) = delete;
    THashList& operator=(const THashList&) = delete;
    // Frees the entries left behind (never the values).
    ~THashList() {
        for (TEntry* head = First; head != nullptr;) {
            TEntry* nextKey = head->NextKey;
            for (TEntry* e = head; e != nullptr;) {
                TEntry* next = e->Next;
                delete e;
                e = next;
            }
            head = nextKey;
        }
    }

    bool IsEmpty() const { return First == nullptr; }

    void Add(int32_t key, T* value) {
        auto [slot, added] = FEntries.try_emplace({key, value}, nullptr);
        SUITE_ASSERT(added);
        TEntry* head = FindKey(key);
        if (head != nullptr) {
            TEntry* entry = new TEntry{key, value, nullptr, nullptr, nullptr, nullptr, head->Last};
            head->Last->Next = entry;
            head->Last = entry;
            slot->second = entry;
            return;
        }
        head = new TEntry{key, value, First, nullptr, nullptr, nullptr, nullptr};
        head->Last = head;
        FHeads[key] = head;
        slot->second = head;
        if (First != nullptr)
            First->PrevKey = head;
        First = head;
    }

    TEntry* FindKey(int32_t key) const {
        auto found = FHeads.find(key);
        return found == FHeads.end() ? nullptr : found->second;
    }

    static TEntry* FindValue(TEntry* entry, const T* value) {
        for (; entry != nullptr; entry = entry->Next)
            if (entry->Value == value)
                return entry;
        return nullptr;
    }

    void Remove(int32_t key, const T* value) {
        auto found = FEntries.find({key, const_cast<T*>(value)});
        if (found == FEntries.end())
            return;
        TEntry* entry = found->second;
        FEntries.erase(found);
        TEntry* head = FindKey(key);
        if (entry != head) {
            entry->Prev->Next = entry->Next;
            if (entry->Next != nullptr)
                entry->Next->Prev = entry->Prev;
            else
                head->Last = entry->Prev;
        } else if (entry->Next != nullptr) {
            TEntry* successor = entry->Next;
            successor->Prev = nullptr;
            successor->Last = entry->Last;
            ReplaceHead(entry, successor);
            FHeads[key] = successor;
        } else {
            UnlinkHead(entry);
            FHeads.erase(key);
        }
        delete entry;
    }

    TEntry* First = nullptr;

private:
    // The next entry of the head's chain takes the head's place in the key list.
    void ReplaceHead(TEntry* head, TEntry* successor) {
        successor->NextKey = head->NextKey;
        successor->PrevKey = head->PrevKey;
        if (head->NextKey != nullptr)
            head->NextKey->PrevKey = successor;
        (head->PrevKey != nullptr ? head->PrevKey->NextKey : First) = successor;
    }
    void UnlinkHead(TEntry* head) {
        if (head->NextKey != nullptr)
            head->NextKey->PrevKey = head->PrevKey;
        (head->PrevKey != nullptr ? head->PrevKey->NextKey : First) = head->NextKey;
    }

    using TEntryKey = std::pair<int32_t, T*>;
    struct TEntryKeyHash {
        size_t operator()(const TEntryKey& k) const {
            return std::hash<T*>()(k.second) ^
                   (std::hash<int32_t>()(k.first) * 0x9E3779B97F4A7C15u);
        }
    };

    std::unordered_map<int32_t, TEntry*> FHeads;
    std::unordered_map<TEntryKey, TEntry*, TEntryKeyHash> FEntries;
};

// Byte-sample sum: DEADBEEF hex plus every (n div 16 + 1)-th byte, unsigned and wrapping.
int32_t ByteSampleSum(const void* data, size_t size);

// The key under which the expression engine pools constant values. Equal texts need not
// give equal keys.
int32_t ValueKey(const Variant& value);

// Every non-overlapping occurrence of oldText, searched from the left, replaced by newText.
std::string ReplaceAll(const std::string& source, const std::string& oldText,
                       const std::string& newText);
