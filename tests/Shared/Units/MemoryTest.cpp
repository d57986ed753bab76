/*
 * Tests a sparse memory image kept as a list of blocks, each with an address, a size and
 * zero-filled data, and its conversion to and from Intel HEX text. An address set is turned into
 * blocks, bytes are moved in and out of them by address, and the blocks are saved or loaded one
 * per data record. List order matters throughout: it decides which of two overlapping blocks
 * answers for an address, and it is the order of the records in a file. The file tests work in a
 * temporary folder created for each test and removed after it, and two of them need srec_cat on
 * the PATH.
 */
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "TestHelpers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using Blocks = std::vector<std::pair<int, int>>; // (address, size)

// Keeps list order and does not sort, so a comparison with an expected list checks the order of
// the blocks as well as their bounds.
Blocks BlocksOf(const TMemory& image) {
    Blocks blocks;
    for (int i = 0; i < image.BlockCount(); ++i)
        blocks.emplace_back(image.Blocks(i)->Address, image.Blocks(i)->Size);
    return blocks;
}

// Duplicates may be passed, as Include keeps one copy of an address. The set is left unsorted, in
// the order of first insertion.
TAddressSet SetOf(std::initializer_list<int> addresses) {
    TAddressSet set;
    for (int a : addresses)
        set.Include(a);
    return set;
}

// Covers first up to first + count - 1, so Range(0, 41) ends at address 40.
TAddressSet Range(int first, int count) {
    TAddressSet set;
    for (int a = first; a < first + count; ++a)
        set.Include(a);
    return set;
}

// Cuts the message to 50 characters, enough for the 49 of the prefix that the precondition test
// compares. A longer prefix would need a larger limit here.
std::string AssertionText(const std::exception& e) {
    return std::string(e.what()).substr(0, 50);
}

// Gives each test its own folder, so fixed names such as bad.hex cannot collide between tests or
// parallel runs.
class HexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, because mkdtemp replaces the X characters in place and the
        // result is read back from it.
        char pattern[] = "/tmp/memorytest.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        Dir = pattern;
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    // Replaces any earlier file of that name. The temporary stream is destroyed at the end of its
    // statement, so the content is flushed and closed before the path is returned to a reader.
    std::string Write(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }
    // Binary mode keeps CR and LF as they are, which the exact comparisons of saved files rely on.
    // A file that cannot be opened reads as an empty string, not as an error.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs a command in the test's folder; true when it succeeds.
    bool Run(const std::string& command) const {
        // The && keeps the command from running elsewhere if the folder cannot be entered. The
        // quotes protect the path, while the command itself is passed to the shell unquoted so
        // that it can use pipes and redirection.
        return std::system(("cd '" + Dir.string() + "' && " + command).c_str()) == 0;
    }

    fs::path Dir;
};

} // namespace

TEST(Memory, AddressSetHoldsEachAddressOnceAndSorts) {
    // Six values with 9 and 1 repeated leave four. Before Sort the first is still 9, the first one
    // included.
    TAddressSet set = SetOf({9, 1, 9, 300, 1, 0});
    ASSERT_EQ(4, set.Count());
    EXPECT_EQ(9, set.Addresses(0));
    set.Sort();
    EXPECT_EQ(
        (std::vector<int>{0, 1, 9, 300}),
        (std::vector<int>{set.Addresses(0), set.Addresses(1), set.Addresses(2), set.Addresses(3)}));
}

// A gap of one address is filled, since a new record would cost more than one extra byte, while a
// gap of two or more starts a new block. With unlimited false a block also ends at each multiple
// of 16: 14 to 17 becomes {14, 2} and {16, 2}. With unlimited true just the 255-byte limit of a
// record remains, so 600 addresses give 255 + 255 + 90.
TEST(Memory, BuildBlocks) {
    struct Case {
        const char* name;
        TAddressSet set;
        bool unlimited;
        Blocks expected;
    } cases[] = {
        {"empty set", SetOf({}), false, {}},
        {"one missing address bridged", SetOf({0, 1, 2, 4, 8, 9}), false, {{0, 5}, {8, 2}}},
        {"two missing addresses split", SetOf({5, 8}), false, {{5, 1}, {8, 1}}},
        {"lines split at 16", SetOf({14, 15, 16, 17}), false, {{14, 2}, {16, 2}}},
        {"no line limit", SetOf({14, 15, 16, 17}), true, {{14, 4}}},
        {"15 and 16 in lines", SetOf({15, 16}), false, {{15, 1}, {16, 1}}},
        {"15 and 16 unlimited", SetOf({15, 16}), true, {{15, 2}}},
        {"long run in lines", Range(0, 41), false, {{0, 16}, {16, 16}, {32, 9}}},
        {"long run cut at 255", Range(0, 600), true, {{0, 255}, {255, 255}, {510, 90}}},
        {"top of memory", SetOf({65534, 65535}), false, {{65534, 2}}},
    };
    for (Case& c : cases) {
        TMemory image;
        image.BuildBlocks(c.set, c.unlimited);
        EXPECT_EQ(c.expected, BlocksOf(image)) << c.name;
        // New blocks must read as zero, including bridged addresses that were never in the set,
        // such as 3 in the second case.
        for (int i = 0; i < image.BlockCount(); ++i)
            for (int b = 0; b < image.Blocks(i)->Size; ++b)
                ASSERT_EQ(0, image.Blocks(i)->Data[b]) << c.name;
    }
}

TEST(Memory, PreconditionsAreAssertions) {
    TMemory image;
    // The block makes the first call below fail, as BuildBlocks demands an empty image. The other
    // two calls break the rules that an address is not negative and a size is at least 1.
    image.AddBlock(0, 4);
    uint8_t byte = 0;
    const std::string prefix = "Assertion failure (Shared/Units/Memory.cpp, line ";
    for (auto call : std::vector<std::function<void()>>{
             [&] { image.BuildBlocks(SetOf({1}), false); },
             [&] { image.Transfer(-1, 1, &byte, false); },
             [&] { image.Transfer(0, 0, &byte, false); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed& e) {
            // Compares up to the word "line" and leaves the number out, so edits to Memory.cpp do
            // not break the test.
            EXPECT_EQ(prefix, AssertionText(e).substr(0, prefix.size()));
        }
    }
}

TEST(Memory, TransferAcrossBlocks) {
    TMemory image;
    // The blocks are added in descending order, so a transfer that walked the list instead of
    // looking up each address would fail. Writing 4 bytes from 14 puts 1 and 2 into the second
    // block of the list and 3 and 4 into the first.
    image.AddBlock(16, 2);
    image.AddBlock(14, 2);
    uint8_t in[4] = {1, 2, 3, 4};
    EXPECT_TRUE(image.Transfer(14, 4, in, true));
    EXPECT_EQ(0, std::memcmp(image.Blocks(1)->Data, "\x01\x02", 2));
    EXPECT_EQ(0, std::memcmp(image.Blocks(0)->Data, "\x03\x04", 2));
    uint8_t out[4] = {};
    EXPECT_TRUE(image.Transfer(15, 2, out, false));
    EXPECT_EQ(0, std::memcmp(out, "\x02\x03", 2));

    // Address 16 belongs to neither block. The transfer stops there and returns false, so the byte
    // meant for 17 is not written even though a block covers it.
    TMemory gap;
    gap.AddBlock(14, 2);
    gap.AddBlock(17, 2);
    EXPECT_FALSE(gap.Transfer(14, 4, in, true));
    EXPECT_EQ(0, std::memcmp(gap.Blocks(0)->Data, "\x01\x02", 2)); // not rolled back
    EXPECT_EQ(0, std::memcmp(gap.Blocks(1)->Data, "\x00\x00", 2));
    // The 9s show how far a failed read got: two bytes are filled from 14 and 15, and the rest of
    // the caller's buffer stays untouched.
    uint8_t partial[4] = {9, 9, 9, 9};
    EXPECT_FALSE(gap.Transfer(14, 4, partial, false));
    EXPECT_EQ(0, std::memcmp(partial, "\x01\x02\x09\x09", 4));
}

TEST(Memory, FirstBlockWinsAndEmptyBlocksAreNeverFound) {
    TMemory image;
    // A block without bytes still takes a place in the list but has null Data, and a negative size
    // is stored as 0. Both start at 5, ahead of the real blocks, to show that the lookup passes
    // over them.
    TMemoryBlock* empty = image.AddBlock(5, 0);
    TMemoryBlock* negative = image.AddBlock(5, -1); // no bytes, so it covers no address either
    // This block covers 4 to 7 and the next one 6 to 9, so they share 6 and 7.
    TMemoryBlock* first = image.AddBlock(4, 4);
    TMemoryBlock* second = image.AddBlock(6, 4);
    EXPECT_EQ(nullptr, empty->Data);
    EXPECT_EQ(nullptr, negative->Data);
    EXPECT_EQ(0, negative->Size);
    EXPECT_EQ(first, image.FindBlock(5));
    EXPECT_EQ(first, image.FindBlock(7));
    EXPECT_EQ(second, image.FindBlock(8));
    EXPECT_EQ(nullptr, image.FindBlock(3));
    EXPECT_EQ(nullptr, image.FindBlock(10));
    uint8_t in[3] = {7, 8, 9};
    // Address 7 goes to the first block at offset 3. Addresses 8 and 9 lie past its end and go to
    // the second at offsets 2 and 3. The second block's own byte for 7, at offset 1, stays 0, so
    // overlapping blocks can hold different values for one address.
    EXPECT_TRUE(image.Transfer(7, 3, in, true));
    EXPECT_EQ(7, first->Data[3]);
    EXPECT_EQ(0, second->Data[1]);
    EXPECT_EQ(8, second->Data[2]);
    // After Clear the block pointers taken above must not be used again.
    image.Clear();
    EXPECT_EQ(0, image.BlockCount());
    EXPECT_EQ(nullptr, image.FindBlock(5));
}

// Blocks added in ascending order without overlap are the case where a lookup could take a
// shortcut. The test then adds an overlapping block, and finally clears the image, to check that
// no such state outlives the order it depends on.
TEST(Memory, AscendingBlocksAreFoundAtTheirEdgesAndNotInTheGaps) {
    TMemory image;
    TMemoryBlock* a = image.AddBlock(0, 16);
    TMemoryBlock* b = image.AddBlock(16, 16);
    TMemoryBlock* empty = image.AddBlock(40, 0);
    TMemoryBlock* c = image.AddBlock(40, 5);
    // 0xFF00 + 255 is 0xFFFF, which is the first address after the block, so the last one found is
    // 0xFFFE.
    TMemoryBlock* d = image.AddBlock(0xFF00, 255);
    const struct {
        int Address;
        TMemoryBlock* Found;
    } cases[] = {{-1, nullptr}, {0, a},        {15, a},          {16, b}, {31, b},
                 {32, nullptr}, {39, nullptr}, {40, c},          {44, c}, {45, nullptr},
                 {0xFF00, d},   {0xFFFE, d},   {0xFFFF, nullptr}};
    for (const auto& t : cases)
        EXPECT_EQ(t.Found, image.FindBlock(t.Address)) << t.Address;
    EXPECT_EQ(nullptr, empty->Data);
    // A block that overlaps those before it: the first in list order still wins.
    TMemoryBlock* over = image.AddBlock(10, 10);
    EXPECT_EQ(a, image.FindBlock(12));
    EXPECT_EQ(b, image.FindBlock(19)); // also in the later block
    EXPECT_EQ(10, over->Address);
    image.Clear();
    TMemoryBlock* again = image.AddBlock(8, 2);
    EXPECT_EQ(again, image.FindBlock(9));
    EXPECT_EQ(nullptr, image.FindBlock(10));
}

TEST_F(HexFileTest, SavesRecordsExactly) {
    TMemory image;
    image.AddBlock(0x10, 2)->Data[1] = 2;
    image.Blocks(0)->Data[0] = 1;
    // An empty block gives no record: the output goes straight from 0010 to FFF0.
    image.AddBlock(0x5, 0);
    TMemoryBlock* top = image.AddBlock(0xFFF0, 3);
    std::memcpy(top->Data, "\xAB\xCD\xEF", 3);
    // True writes a linear address record (type 04) with upper half 8000, false a segment record
    // (type 02) with 0000. The last byte of each record brings the sum of its bytes to 0 modulo
    // 256: 02 + 10 + 01 + 02 is 15 hex, hence EB.
    image.SaveToHex(Path("linear.hex"), true);
    EXPECT_EQ(":0200000480007A\r\n"
              ":020010000102EB\r\n"
              ":03FFF000ABCDEFA7\r\n"
              ":00000001FF\r\n",
              Read("linear.hex"));
    // An image without blocks still produces the address record and the end record.
    TMemory empty;
    empty.SaveToHex(Path("linear.hex"), false); // replaces the file
    EXPECT_EQ(":020000020000FC\r\n:00000001FF\r\n", Read("linear.hex"));
}

TEST_F(HexFileTest, LoadsDataRecordsAtTheirOwnAddresses) {
    // Mixes CRLF, LF and a lone CR as line ends. Lines that do not begin with a colon are skipped,
    // even when a space is all that precedes it. The upper address from types 04 and 02 is
    // dropped, so data lands at its own 16-bit address. Reading stops at the end record; otherwise
    // the record after it, whose bytes do not sum to 0, would raise an error.
    std::string file = Write("in.hex", "; a comment line\r\n"
                                       "\n"
                                       ":0200000480007A\n"
                                       ":020000020000FC\r"
                                       " :020010000102EB\n"
                                       ":020010000102eb0\r\n"  // lower case; odd digit ignored
                                       ":03002000010203D7\r\n" // a second record
                                       ":0400000500000000F7\n" // start address: ignored
                                       ":00000001FF\r\n"
                                       ":0100300042\n"
                                       "garbage\n");
    TMemory image;
    image.LoadFromHex(file);
    EXPECT_EQ((Blocks{{0x10, 2}, {0x20, 3}}), BlocksOf(image));
    EXPECT_EQ(0, std::memcmp(image.Blocks(0)->Data, "\x01\x02", 2));
    EXPECT_EQ(0, std::memcmp(image.Blocks(1)->Data, "\x01\x02\x03", 3));

    // A file with neither data nor an end record loads as an empty image and is not an error.
    TMemory none;
    none.LoadFromHex(Write("none.hex", ":0200000480007A\r\nno records here"));
    EXPECT_EQ(0, none.BlockCount());

    // Records for the same address are not merged. Both blocks stay in the list, and a read
    // returns the bytes of the first.
    TMemory twice;
    twice.LoadFromHex(Write("twice.hex", ":020010000102EB\n:020010000304E7\n"));
    EXPECT_EQ((Blocks{{0x10, 2}, {0x10, 2}}), BlocksOf(twice));
    uint8_t out[2];
    EXPECT_TRUE(twice.Transfer(0x10, 2, out, false));
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02", 2));
}

TEST_F(HexFileTest, RejectsMalformedRecordsWithTheirLineNumber) {
    struct Case {
        const char* content;
        const char* message;
        // Blocks from the records ahead of the bad line stay in the image, as a failed load does
        // not undo them.
        int blocksBefore;
    } cases[] = {
        {"x\n\n:020010000102EC\n", "Неверная контрольная сумма в строке 3", 0},
        {":020010000102EB\r\n:01\r\n", "Неверная контрольная сумма в строке 2", 1},
        {":00\n", "Слишком короткая строка 1", 0},
        {":\n", "Слишком короткая строка 1", 0},
        {"\r\r:0000000000\r", "Строка нулевой длины 3", 0},
        {":0300100001EC\n", "Неверная длина строки 1", 0},
        {":01001000010203E9\n", "Неверная длина строки 1", 0},
        {":02001000G102EB\n", "\"G1\" не является правильным шестнадцатеричным числом в строке 1",
         0},
    };
    // The messages show the order of the checks. The checksum comes before the minimum length, so
    // ":01" reports a checksum error while ":00", which sums to 0, is reported as too short. The
    // two length cases have valid checksums, with one data byte where 3 are declared and three
    // where 1 is. Skipped and empty lines count in the line number.
    for (const Case& c : cases) {
        TMemory image;
        try {
            image.LoadFromHex(Write("bad.hex", c.content));
            ADD_FAILURE() << "loaded: " << c.content;
        } catch (const Exception& e) {
            EXPECT_EQ(c.message, std::string(e.what()));
        }
        EXPECT_EQ(c.blocksBefore, image.BlockCount()) << c.content;
    }
    TMemory image;
    EXPECT_THROW(image.LoadFromHex(Write("bad.hex", ":0G\n")), EConvertError);
}

TEST_F(HexFileTest, FileErrorsNameTheFile) {
    TMemory image;
    std::string missing = Path("missing.hex");
    EXPECT_THROW_MSG(image.LoadFromHex(missing), Exception,
                     "Не удается открыть файл \"" + missing + "\". " + std::strerror(ENOENT));
    // On Linux a folder can be opened for reading and yields EISDIR when it is read, yet the user
    // must get the same message as for a file that cannot be opened.
    EXPECT_THROW_MSG(image.LoadFromHex(Dir.string()), Exception,
                     "Не удается открыть файл \"" + Dir.string() + "\". " + std::strerror(EISDIR));
    std::string target = Path("no/such/folder.hex");
    EXPECT_THROW_MSG(image.SaveToHex(target, true), Exception,
                     "Не удается создать файл \"" + target + "\". " + std::strerror(ENOENT));
}

TEST_F(HexFileTest, RoundTripKeepsBlocksAndOrder) {
    TMemory image;
    // Gives blocks at 3 (size 4, bridging 5), 0xFF, 0x100 and 0x1234. The pair 0xFF and 0x100 is
    // split by the 16-byte boundary.
    TAddressSet set = SetOf({0x0003, 0x0004, 0x0006, 0x00FF, 0x0100, 0x1234});
    image.BuildBlocks(set, false);
    image.AddBlock(0x0000, 255); // the largest record, out of address order
    for (int i = 0; i < image.BlockCount(); ++i)
        for (int b = 0; b < image.Blocks(i)->Size; ++b)
            image.Blocks(i)->Data[b] = static_cast<uint8_t>(i * 37 + b * 11);
    image.SaveToHex(Path("out.hex"), true);
    TMemory loaded;
    loaded.LoadFromHex(Path("out.hex"));
    ASSERT_EQ(BlocksOf(image), BlocksOf(loaded));
    for (int i = 0; i < image.BlockCount(); ++i)
        EXPECT_EQ(
            0, std::memcmp(image.Blocks(i)->Data, loaded.Blocks(i)->Data, image.Blocks(i)->Size));
}

// The reference tool reads what SaveToHex writes, in both address forms.
TEST_F(HexFileTest, StandardToolReadsSavedFiles) {
    // Starts as zeros because the binary output has zeros wherever no record supplies a byte. The
    // block at 0xFFFE reaches the last address, which makes that output exactly 0x10000 bytes
    // long.
    std::vector<uint8_t> expected(0x10000, 0);
    TMemory image;
    image.BuildBlocks(SetOf({0x10, 0x11, 0x2000, 0x2001, 0x2002, 0xFFFE, 0xFFFF}), false);
    for (int i = 0; i < image.BlockCount(); ++i)
        for (int b = 0; b < image.Blocks(i)->Size; ++b) {
            // Values start at A0, B0 and C0 for the three blocks, so none is 0 and a lost or
            // misplaced byte cannot pass for a gap.
            uint8_t value = static_cast<uint8_t>(0xA0 + i * 16 + b);
            image.Blocks(i)->Data[b] = value;
            expected[image.Blocks(i)->Address + b] = value;
        }
    image.SaveToHex(Path("linear.hex"), true);
    image.SaveToHex(Path("segment.hex"), false);
    // The linear form places the data at 0x80000000 and above, so the offset brings it back to 0.
    // The segment form needs no offset.
    ASSERT_TRUE(Run("srec_cat linear.hex -Intel -offset -0x80000000 -o linear.bin -Binary"));
    ASSERT_TRUE(Run("srec_cat segment.hex -Intel -o segment.bin -Binary"));
    std::string bytes(expected.begin(), expected.end());
    EXPECT_EQ(bytes, Read("linear.bin"));
    EXPECT_EQ(bytes, Read("segment.bin"));
}

// Files of the reference tool (extended address records, LF line ends, here in lower case)
// load with the same bytes at the same 16-bit addresses.
TEST_F(HexFileTest, LoadsFilesOfTheStandardTool) {
    std::string data;
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i * 7);
    Write("data.bin", data);
    // 300 bytes in records of 20 give the 15 blocks expected below. Of the address 0x80001F00 the
    // loader keeps 1F00. The tr step changes just the letters A to F, leaving colons and digits
    // alone.
    ASSERT_TRUE(Run("srec_cat data.bin -Binary -offset 0x80001F00 -o tool.hex -Intel "
                    "-Output_Block_Size=20 && tr A-F a-f < tool.hex > lower.hex"));
    std::string file = Read("lower.hex");
    // These two checks confirm that the input really has lower-case digits and bare LF line ends;
    // without them the test could pass without covering either.
    ASSERT_NE(std::string::npos, file.find(":0200000480007a\n"));
    ASSERT_EQ(std::string::npos, file.find('\r'));
    TMemory image;
    image.LoadFromHex(Path("lower.hex"));
    ASSERT_EQ(15, image.BlockCount());
    std::string loaded(300, '\0');
    ASSERT_TRUE(image.Transfer(0x1F00, 300, reinterpret_cast<uint8_t*>(loaded.data()), false));
    EXPECT_EQ(data, loaded);
    EXPECT_EQ(nullptr, image.FindBlock(0x1EFF));
    EXPECT_EQ(nullptr, image.FindBlock(0x1F00 + 300));
}

// Damaged files end in the system's error text, never in anything else.
TEST_F(HexFileTest, ReaderSurvivesArbitraryInput) {
    // The fixed seed repeats the same 3000 inputs on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    const std::string valid = ":0200000480007A\r\n:100000000102030405060708090A0B0C0D0E0F1068\r\n"
                              ":020010000102EB\n:00000001FF\r\n";
    const char alphabet[] = ":0123456789ABCDEFabcdefG \r\n";
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string content = valid;
        for (int edits = 1 + random() % 4; edits > 0; --edits) {
            // The + 1 lets an edit fall at the very end and avoids a modulo by zero when earlier
            // edits have erased the whole text. Insert and erase accept that position; the
            // overwrite below has to check for it.
            size_t at = random() % (content.size() + 1);
            // Seven of eight characters come from the format's own alphabet, so that damage often
            // gets past the first checks. The - 1 leaves out the terminating zero.
            char c = random() % 8 ? alphabet[random() % (sizeof alphabet - 1)]
                                  : static_cast<char>(random());
            switch (random() % 3) {
            case 0:
                content.insert(at, 1, c);
                break;
            case 1:
                content.erase(at, 1 + random() % 40);
                break;
            default:
                if (at < content.size())
                    content[at] = c;
            }
        }
        TMemory image;
        try {
            image.LoadFromHex(Write("fuzz.hex", content));
            ++loaded;
        } catch (const Exception&) {
        }
        // Also runs after a failed load: whatever was added before the error must still consist of
        // blocks with data.
        for (int b = 0; b < image.BlockCount(); ++b)
            ASSERT_GT(image.Blocks(b)->Size, 0);
    }
    // Guards against a loader that rejects everything, which would satisfy the loop above.
    EXPECT_GT(loaded, 0);
}
