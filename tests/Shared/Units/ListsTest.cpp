/*
 * Pins down the observable rules of the containers and byte helpers from Lists.h: the order in
 * which entries come back, how nodes are relinked on removal, and which calls throw
 * EAssertionFailed. The tests read internal links such as Root, Child, Last and NextKey directly,
 * so a change of structure can break them even when lookups still work. The three helpers flatten
 * a tree or a key list into plain text or vectors, so one comparison covers both contents and
 * order. The list tests pass addresses of local ints, and entries are told apart by those
 * addresses.
 */
#include "Shared/Units/Lists.h"
#include "TestHelpers.h"

#include <cstring>
#include <memory>

namespace {

// Keys of a tree in GetKeys order, as "key=value" joined by blanks.
std::string KeysOf(const THashStringList& list) {
    std::vector<std::pair<std::string, int32_t>> keys;
    list.GetKeys(keys);
    std::string text;
    for (const auto& [key, value] : keys)
        text += (text.empty() ? "" : " ") + key + "=" + std::to_string(value);
    return text;
}

// A missing key makes FindKey return null, so the result is then an empty vector rather than a
// failure.
template <typename T> std::vector<int> ChainOf(const THashList<T>& list, int32_t key) {
    std::vector<int> values;
    for (auto* e = list.FindKey(key); e != nullptr; e = e->Next)
        values.push_back(*e->Value);
    return values;
}

// Follows NextKey from head to head, so a key with several values appears once; its further values
// hang off Next.
template <typename T> std::vector<int32_t> KeyOrder(const THashList<T>& list) {
    std::vector<int32_t> keys;
    for (auto* head = list.First; head != nullptr; head = head->NextKey)
        keys.push_back(head->Key);
    return keys;
}

} // namespace

TEST(LinkedList, PopsAndIteratesInInsertionOrder) {
    int a = 1, b = 2, c = 3;
    TLinkedList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    std::vector<int> seen;
    // The loop has no step of its own: Next returns the current item and moves pos on, leaving it
    // null after the last one.
    for (auto pos = list.First; pos != nullptr;)
        seen.push_back(*list.Next(pos));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), seen);
    EXPECT_EQ(&a, list.Pop());
    // With the old head gone, b must not point back to the removed node.
    EXPECT_EQ(nullptr, list.First->Prev);
    EXPECT_EQ(&b, list.Pop());
    EXPECT_EQ(&c, list.Pop());
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(nullptr, list.Last);
    // Adding after the list has run empty must set both ends again, so the single node is first
    // and last at once.
    list.Add(&a);
    EXPECT_EQ(list.First, list.Last);
}

TEST(LinkedList, PreconditionsAreAssertions) {
    TLinkedList<int> list;
    EXPECT_THROW(list.Pop(), EAssertionFailed);
    TLinkedList<int>::TPosition pos = nullptr;
    EXPECT_THROW(list.Next(pos), EAssertionFailed);
}

TEST(HashStringList, SplitsANodeWhenAShorterKeyArrives) {
    THashStringList list;
    // The longer key goes in first on purpose: "!" then has to cut the existing "!=" node into "!"
    // with a child "=". In the opposite order nothing would need splitting.
    list.Add("!=");
    list.Add("!");
    ASSERT_NE(nullptr, list.Root);
    EXPECT_EQ("!", list.Root->Text);
    EXPECT_TRUE(list.Root->Terminal);
    ASSERT_NE(nullptr, list.Root->Child);
    EXPECT_EQ("=", list.Root->Child->Text);
    EXPECT_TRUE(list.Root->Child->Terminal);
    EXPECT_TRUE(list.Contains("!"));
    EXPECT_TRUE(list.Contains("!="));
    // "=" is the text of a node, but only below "!", so it is not a key by itself.
    EXPECT_FALSE(list.Contains("="));
    EXPECT_FALSE(list.Contains(""));
}

TEST(HashStringList, ContainsOnlyWholeKeys) {
    THashStringList list;
    list.Add("or");
    EXPECT_TRUE(list.Contains("or"));
    EXPECT_FALSE(list.Contains("o"));
    EXPECT_FALSE(list.Contains("ore"));
    EXPECT_FALSE(list.Contains("Or"));
    // The length counts matched bytes even if they form no whole key: "ox" gives 1 although "o" is
    // not contained.
    EXPECT_EQ(1u, list.LongestPrefix("ox"));
    EXPECT_EQ(2u, list.LongestPrefix("or1"));
    EXPECT_EQ(0u, list.LongestPrefix(""));
}

TEST(HashStringList, LongestPrefixCutsOperatorSymbols) {
    THashStringList list;
    for (const char* key : {"+", "-", "<", ">", "<=", ">=", "<>", "!=", "!"})
        list.Add(key);
    // Matching starts at the first byte, so "a+" gives 0 even though "+" is a key. "<<" stops
    // after 1 because no key continues "<" with another "<".
    struct Case {
        const char* input;
        size_t length;
    } cases[] = {{"<=1", 2}, {"<<", 1}, {"=", 0}, {"<>", 2},
                 {"!x", 1},  {"!=", 2}, {">", 1}, {"a+", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.length, list.LongestPrefix(c.input)) << c.input;
    EXPECT_FALSE(list.Contains("<<"));
}

TEST(HashStringList, GetKeysWalksOwnKeySiblingsThenChildren) {
    THashStringList list;
    list.Add("ab", 1);
    list.Add("a", 2);
    list.Add("b", 3);
    list.Add("abc", 4);
    list.Add("ad", 5);
    list.Add("b", 6); // again: only the value changes
    // The order is neither alphabetical nor that of adding. The top level a, b comes first, then
    // the level below a (ab, ad), and abc last as a child of ab.
    EXPECT_EQ("a=2 b=6 ab=1 ad=5 abc=4", KeysOf(list));
    std::string first;
    EXPECT_TRUE(list.FirstKey(first));
    EXPECT_EQ("a", first);
}

TEST(HashStringList, FirstKeyOfOneKeyAndOfAnEmptyTree) {
    THashStringList list;
    // Filled beforehand to show that a found key replaces the old text instead of being appended
    // to it.
    std::string key = "old";
    EXPECT_FALSE(list.FirstKey(key));
    EXPECT_EQ("", KeysOf(list));
    list.Add("mod");
    EXPECT_TRUE(list.FirstKey(key));
    EXPECT_EQ("mod", key);
    EXPECT_THROW(list.Add(""), EAssertionFailed);
}

TEST(HashStringList, StoresCyrillicBytesAndLongKeys) {
    THashStringList list;
    const std::string longKey(1000, 'k');
    list.Add("\xE8\xEB\xE8"); // "или" in Windows-1251
    list.Add("\xE8");
    list.Add(longKey);
    EXPECT_TRUE(list.Contains("\xE8\xEB\xE8"));
    EXPECT_TRUE(list.Contains("\xE8"));
    // The two bytes end in the middle of a stored key, where no key ends.
    EXPECT_FALSE(list.Contains("\xE8\xEB"));
    EXPECT_TRUE(list.Contains(longKey));
    EXPECT_EQ(3u, list.LongestPrefix("\xE8\xEB\xE8\xE8"));
    EXPECT_EQ(1000u, list.LongestPrefix(longKey + "k"));
}

TEST(Pool, GetReturnsTheObjectPutLastAndFreesTheRest) {
    struct Counted {
        explicit Counted(int& live) : Live(live) { ++Live; }
        ~Counted() { --Live; }
        int& Live;
    };
    int live = 0;
    {
        // The inner scope destroys the pool before the last check, which is how the count of live
        // objects can drop to 0.
        TPool<Counted> pool;
        EXPECT_EQ(nullptr, pool.Get());
        auto* a = new Counted(live);
        auto* b = new Counted(live);
        pool.Put(a);
        pool.Put(b);
        // At this point b is on top, so the check for a repeated Put has to look past the object
        // put last.
        EXPECT_THROW(pool.Put(a), EAssertionFailed);
        EXPECT_EQ(b, pool.Get());
        // Get handed b over to the caller; without putting it back, the pool would not free it and
        // live would end at 1.
        pool.Put(b);
        EXPECT_EQ(2, live);
    }
    EXPECT_EQ(0, live);
}

TEST(HashList, KeysNewestFirstAndChainsInOrderOfAdding) {
    int v1 = 1, v2 = 2, v3 = 3;
    THashList<int> list;
    list.Add(5, &v1);
    list.Add(7, &v2);
    list.Add(5, &v3);
    EXPECT_EQ((std::vector<int32_t>{7, 5}), KeyOrder(list));
    EXPECT_EQ((std::vector<int>{1, 3}), ChainOf(list, 5));
    EXPECT_EQ(&v3, THashList<int>::FindValue(list.FindKey(5), &v3)->Value);
    // v2 is stored under key 7, so the chain of key 5 does not have it.
    EXPECT_EQ(nullptr, THashList<int>::FindValue(list.FindKey(5), &v2));
    EXPECT_THROW(list.Add(5, &v3), EAssertionFailed);

    list.Remove(5, &v1); // the head: its successor takes over
    EXPECT_EQ((std::vector<int>{3}), ChainOf(list, 5));
    // The new head must carry a correct Last; as the only entry left, it is its own tail.
    EXPECT_EQ(list.FindKey(5), list.FindKey(5)->Last);
    list.Remove(7, &v2); // the only value: the key goes
    EXPECT_EQ(nullptr, list.FindKey(7));
    EXPECT_EQ((std::vector<int32_t>{5}), KeyOrder(list));
    list.Remove(5, &v1); // not there: nothing happens
    list.Remove(9, &v1);
    EXPECT_EQ((std::vector<int>{3}), ChainOf(list, 5));
    list.Remove(5, &v3);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(HashList, RemovingTheTailMovesLast) {
    int v[3] = {10, 20, 30};
    THashList<int> list;
    for (int& x : v)
        list.Add(1, &x);
    list.Add(2, &v[0]);
    // Last has to step back from the third entry to the second, so that the Add below continues
    // the chain after 20.
    list.Remove(1, &v[2]);
    EXPECT_EQ(&v[1], list.FindKey(1)->Last->Value);
    list.Add(1, &v[2]);
    EXPECT_EQ((std::vector<int>{10, 20, 30}), ChainOf(list, 1));
    list.Remove(1, &v[1]);
    EXPECT_EQ((std::vector<int>{10, 30}), ChainOf(list, 1));
    list.Remove(2, &v[0]);
    EXPECT_EQ((std::vector<int32_t>{1}), KeyOrder(list));
}

// Keys leave the key list from any place, and a successor takes its head's place, whatever
// the number of keys.
TEST(HashList, ManyKeysKeepTheirOrderThroughRemovals) {
    // All the ints are zero, yet two of them are accepted under one key, so duplicates are judged
    // by address and not by value.
    std::vector<int> v(1000);
    THashList<int> list;
    // Key k receives v[k] in the first 500 rounds and v[k + 500] in the second, which adds no new
    // keys. Key 7 thus holds v[7], then v[507].
    for (int i = 0; i < 1000; ++i)
        list.Add(i % 500, &v[i]);
    for (int k = 1; k < 500; k += 2)
        list.Remove(k, &v[k]); // heads with successors
    for (int k = 0; k < 500; k += 2) {
        list.Remove(k, &v[k]);
        list.Remove(k, &v[k + 500]); // the key goes
    }
    std::vector<int32_t> expected;
    // Newest key first, with the even ones gone: 499, 497, down to 1.
    for (int k = 499; k > 0; k -= 2)
        expected.push_back(k);
    EXPECT_EQ(expected, KeyOrder(list));
    EXPECT_EQ((std::vector<int>{0}), ChainOf(list, 7));
    // The chain above only shows a zero, which any element would give; the address proves that the
    // successor is the one that stayed.
    EXPECT_EQ(&v[507], list.FindKey(7)->Value);
}

TEST(ReplaceAll, ReplacesFromTheLeftWithoutOverlap) {
    struct Case {
        // Inserted text is not searched again, so doubling a quote ends after one pass. "aaa" uses
        // up its first two letters and keeps the third, giving "ba"; an empty search text leaves
        // the source unchanged.
        const char *source, *oldText, *newText, *result;
    } cases[] = {
        {"a\"b", "\"", "\"\"", "a\"\"b"}, {"abc", "", "x", "abc"}, {"aaa", "aa", "b", "ba"},
        {"abc", "x", "y", "abc"},         {"", "a", "b", ""},      {"xax", "x", "", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, ReplaceAll(c.source, c.oldText, c.newText)) << c.source;
}

TEST(ByteSampleSum, SamplesEveryStepthByte) {
    // Zero bytes add nothing, so the result is the bare starting value, the same as for no bytes
    // at all.
    unsigned char zeros[8] = {};
    EXPECT_EQ(static_cast<int32_t>(0xDEADBEEF), ByteSampleSum(zeros, 8));
    EXPECT_EQ(static_cast<int32_t>(0xDEADBEEF), ByteSampleSum(nullptr, 0));
    // 32 bytes: step 3 samples positions 0, 3, ..., 30 (11 bytes).
    unsigned char bytes[32];
    // Bytes of 0xFF show that each sample counts as 255; read as signed they would each subtract
    // 1.
    std::memset(bytes, 0xFF, sizeof bytes);
    EXPECT_EQ(static_cast<int32_t>(0xDEADBEEFu + 11 * 0xFF), ByteSampleSum(bytes, 32));
    unsigned char wrap[1] = {0xFF};
    EXPECT_EQ(static_cast<int32_t>(0xDEADBEEFu + 0xFF), ByteSampleSum(wrap, 1));
}

TEST(ValueKey, KeysByKindOfValue) {
    const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}; // 1.0 in memory order
    // Floats are cut toward zero (-3.9 gives -3), while doubles are keyed by their bytes, so 0.0
    // yields the starting value of the sum and not 0. Empty, Null and false share key 0, so equal
    // keys do not mean equal values.
    struct Case {
        Variant value;
        int32_t key;
    } cases[] = {
        {Variant(), 0},
        {Variant::Null(), 0},
        {Variant(true), -1},
        {Variant(false), 0},
        {Variant(int8_t(-3)), -3},
        {Variant(int16_t(-5)), -5},
        {Variant(int32_t(123456)), 123456},
        {Variant(uint8_t(200)), 200},
        {Variant(uint16_t(60000)), 60000},
        {Variant(3.9f), 3},
        {Variant(-3.9f), -3},
        {Variant(0.0), static_cast<int32_t>(0xDEADBEEF)},
        {Variant(1.0), ByteSampleSum(one, 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.key, ValueKey(c.value)) << VarKindName(c.value.Kind());
    // All 8 bytes of a double are small enough in number that both nonzero ones, 0xF0 and 0x3F,
    // are sampled.
    EXPECT_EQ(static_cast<int32_t>(0xDEADBEEFu + 0xF0 + 0x3F), ValueKey(Variant(1.0)));
    // The key depends on the characters, not on where the string is stored.
    EXPECT_EQ(ValueKey(Variant("abc")), ValueKey(Variant(std::string("abc"))));
}
