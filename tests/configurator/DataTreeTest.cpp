#include "configurator/DataTree.h"

#include "SchemeTestHelpers.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class DataTreeTest : public ::testing::Test {
protected:
    // Loads the scheme and builds a laid-out data tree over it; returns the running address.
    // `edit` changes the loaded scheme first, for what the loader would refuse: the data tree
    // must survive it all the same.
    int Build(const std::string& body, const std::function<void(TSchemeNode&)>& edit = {}) {
        WriteFile(Dir.File("Test.scm"), SchemeXml(body));
        LoadScheme(Scheme, Dir.File("Test.scm"));
        if (edit)
            edit(*Scheme.Root);
        Root = CreateDataNode(Scheme.Root.get(), nullptr);
        int address = 0;
        AssignAddresses(*Root, address);
        return address;
    }
    TDataNode& Child(int i) const { return *Root->Children->at(i); }
    std::vector<int> Addresses() const {
        std::vector<int> result;
        for (const auto& c : *Root->Children)
            result.push_back(c->Addr);
        return result;
    }
    // An image with one block holding `bytes` at `address`.
    static void Fill(TMemory& image, int address, const std::vector<uint8_t>& bytes) {
        TMemoryBlock* block = image.AddBlock(static_cast<uint16_t>(address), bytes.size());
        std::copy(bytes.begin(), bytes.end(), block->Data);
    }
    static std::vector<uint8_t> Bytes(const TMemory& image, int index) {
        const TMemoryBlock* b = image.Blocks(index);
        return std::vector<uint8_t>(b->Data, b->Data + b->Size);
    }

    TTempDir Dir;
    TScheme Scheme;
    std::unique_ptr<TDataNode> Root;
};

TEST_F(DataTreeTest, FieldsFollowEachOtherAndAddrJumps) {
    const int end = Build(R"(<Object><UInt8 name="a"/><UInt16 name="b"/>
        <UInt8 name="c" field="1" bit="0"/><UInt8 name="d" field="1" bit="1"/>
        <Int32 name="e" addr="16"/></Object>)");
    EXPECT_EQ((std::vector<int>{0, 1, 3, 3, 16}), Addresses());
    EXPECT_EQ(20, end);
    EXPECT_EQ(-1, Root->Addr);
}

TEST_F(DataTreeTest, AlternativeGroupsOverlayAndTheNextFieldFollowsTheLastGroup) {
    // The selector's position in its enumeration chooses the group, not its value.
    Build(R"(<Object><UInt8 name="sel" enum="A=2;B=5" groups="GA;GB" def="5"/>
        <UInt32 name="g0" group="0" def="1"/>
        <UInt16 name="g1a" group="1" def="515"/><UInt8 name="g1b" group="1" def="4"/>
        <UInt8 name="after" def="5"/></Object>)");
    EXPECT_EQ((std::vector<int>{0, 1, 1, 3, 4}), Addresses());
    // With B chosen only group 1's three bytes are collected and written.
    TAddressSet set;
    CollectAddresses(*Root, set);
    std::vector<int> collected;
    for (int i = 0; i < set.Count(); ++i)
        collected.push_back(set.Addresses(i));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), collected);
    TMemory image;
    BuildImage(*Root, image, false);
    ASSERT_EQ(1, image.BlockCount());
    EXPECT_EQ((std::vector<uint8_t>{5, 3, 2, 4, 5}), Bytes(image, 0));
    // Choosing A lays group 0's four bytes over the same addresses; the field after the groups
    // stays where group 1 ended and overwrites group 0's last byte.
    Child(0).Value = Variant(int32_t(2));
    TMemory imageA;
    BuildImage(*Root, imageA, false);
    ASSERT_EQ(1, imageA.BlockCount());
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 0, 0, 5}), Bytes(imageA, 0));
}

TEST_F(DataTreeTest, ReadingTakesTheChosenGroupFromTheValueJustRead) {
    Build(R"(<Object><UInt8 name="sel" enum="A;B" groups="GA;GB"/>
        <UInt16 name="g0" group="0" def="9"/><UInt16 name="g1" group="1" def="9"/></Object>)");
    TMemory image;
    Fill(image, 0, {1, 0x34, 0x12});
    TransferValues(*Root, image, false);
    EXPECT_EQ(Variant(uint8_t(1)), Child(0).Value);
    EXPECT_EQ(Variant("9"), Child(1).Value); // group 0 not read
    EXPECT_EQ(Variant(uint16_t(0x1234)), Child(2).Value);
}

// A selector inside a group that is not chosen chooses nothing: reading, saving and the list of
// active fields all keep the choice of the selector above it.
TEST_F(DataTreeTest, ANestedSelectorCountsOnlyWhileItsOwnGroupIsChosen) {
    Build(R"(<Object><UInt8 name="S" enum="A;B" groups="a;b"/>
        <UInt8 name="T" group="1" enum="X;Y" groups="x;y" def="1"/>
        <UInt8 name="h" group="0" def="7"/><UInt8 name="g" group="1" def="8"/></Object>)");
    const auto active = [this] {
        std::string names;
        ForEachActiveField(*Root, [&](const TDataNode& f) { names += f.Scheme->Name + " "; });
        return names;
    };
    TMemory image;
    Fill(image, 0, {0, 0x33});
    TransferValues(*Root, image, false);
    EXPECT_EQ(Variant(uint8_t(0x33)), Child(2).Value);
    EXPECT_EQ(Variant("8"), Child(3).Value);
    EXPECT_EQ("S h ", active());
    TMemory saved;
    BuildImage(*Root, saved, false);
    ASSERT_EQ(1, saved.BlockCount());
    EXPECT_EQ((std::vector<uint8_t>{0, 0x33}), Bytes(saved, 0));
    // With B chosen the inner selector is active and its own choice (Y) counts.
    Child(0).Value = Variant(int32_t(1));
    EXPECT_EQ("S T g ", active());
}

TEST_F(DataTreeTest, ValuesReadLittleEndianInTheFieldsOwnKind) {
    Build(R"(<Object><UInt8/><UInt16/><UInt32/><Int8/><Int16/><Int32/><Float/>
        <UInt8 field="1" bit="4" bitc="3"/><UInt16 field="2" bit="8" bitc="4"/>
        <UInt32 field="3" bit="28" bitc="4"/><Int8 field="4" bit="1" bitc="3"/></Object>)");
    TMemory image;
    Fill(image, 0, {0xFE, 0x34, 0x12, 0x78, 0x56, 0x34, 0xF2, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF,
                    0xFF, 0x00, 0x00, 0xC0, 0x3F, 0xFF, 0x00, 0x5A, 0x00, 0x00, 0x00, 0xF0, 0x0C});
    TransferValues(*Root, image, false);
    const Variant expected[] = {
        Variant(uint8_t(0xFE)), Variant(uint16_t(0x1234)), Variant(uint32_t(0xF2345678)),
        Variant(int8_t(-1)),    Variant(int16_t(-2)),      Variant(int32_t(-3)),
        Variant(1.5f),          Variant(int32_t(7)),       Variant(int32_t(0xA)),
        Variant(uint32_t(0xF)), Variant(int32_t(-2)), // bits 1..3 of 0x0C: 110b
    };
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i], Child(i).Value) << "field " << i;
}

TEST_F(DataTreeTest, BitFieldsMergeIntoTheirUnit) {
    Build(R"(<Object><UInt8 name="lo" field="1" bit="0" bitc="4"/>
        <UInt8 name="mid" field="1" bit="4" bitc="3"/><UInt8 name="top" field="1" bit="7"/>
        <UInt16 name="w" field="2" bit="8" bitc="4"/></Object>)");
    TMemory image;
    Fill(image, 0, {0xFF, 0x34, 0x12});
    TransferValues(*Root, image, false);
    EXPECT_EQ(Variant(int32_t(7)), Child(1).Value);
    EXPECT_EQ(Variant(int32_t(2)), Child(3).Value);
    Child(1).Value = Variant(int32_t(2));
    WriteValue(Child(1), image);
    Child(3).Value = Variant(int32_t(5));
    WriteValue(Child(3), image);
    EXPECT_EQ((std::vector<uint8_t>{0xAF, 0x34, 0x15}), Bytes(image, 0));
    // A value wider than the field keeps only the field's bits.
    Child(0).Value = Variant(int32_t(0x1F3));
    WriteValue(Child(0), image);
    EXPECT_EQ(0xA3, Bytes(image, 0)[0]);
}

// The range is what the image holds: its bounds come back as written, a value beyond them does
// not. Signed bit fields come back sign-extended from their width.
TEST_F(DataTreeTest, TheValueRangeIsWhatTheImageHolds) {
    Build(R"(<Object><UInt8/><Int8/><UInt8 field="1" bit="4" bitc="3"/>
        <Int8 field="2" bit="2" bitc="4"/><Int16 field="3" bit="0" bitc="12"/>
        <UInt16 field="4" bit="8" bitc="4"/><UInt32 field="5" bit="28" bitc="4"/></Object>)");
    const TValueRange expected[] = {{0, 255},      {-128, 127}, {0, 7}, {-8, 7},
                                    {-2048, 2047}, {0, 15},     {0, 15}};
    TMemory image;
    Fill(image, 0, std::vector<uint8_t>(16, 0));
    for (size_t i = 0; i < std::size(expected); ++i) {
        TDataNode& field = Child(i);
        const TValueRange range = FieldValueRange(*field.Scheme);
        EXPECT_EQ(expected[i].Min, range.Min) << "field " << i;
        EXPECT_EQ(expected[i].Max, range.Max) << "field " << i;
        for (const int64_t value : {range.Min, range.Max, range.Min - 1, range.Max + 1}) {
            field.Value = Variant(value);
            WriteValue(field, image);
            ReadValue(field, image);
            const bool inside = value >= range.Min && value <= range.Max;
            EXPECT_EQ(inside, field.Value.AsInt64() == value) << "field " << i << ": " << value;
        }
    }
}

TEST_F(DataTreeTest, WritingKeepsTheLowBytesWithoutRangeCheck) {
    Build(R"(<Object><UInt8 def="300"/><Int8 def="-1"/><UInt16 def="-2"/>
        <UInt32 def="4294967295"/><Float def="0,5"/><UInt8/><Int32/></Object>)");
    FormatSettings().DecimalSeparator = ',';
    Child(5).Value = Variant(true); // a checked check box
    TMemory image;
    BuildImage(*Root, image, false);
    EXPECT_EQ((std::vector<uint8_t>{44, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3F,
                                    0xFF, 0, 0, 0}),
              Bytes(image, 0));
}

TEST_F(DataTreeTest, WriteErrors) {
    Build(R"(<Object><UInt16/><UInt8 addr="8"/><UInt8 field="1" bit="0" def="1"/>
        <UInt16 addr="1" field="2" bit="0" bitc="8" def="255"/></Object>)");
    Child(0).Value = Variant("abc");
    TMemory image;
    Fill(image, 0, {0, 0});
    EXPECT_THROW_MSG(WriteValue(Child(0), image), EConvertError,
                     "\"abc\" не является правильным числом");
    EXPECT_THROW_MSG(WriteValue(Child(1), image), Exception,
                     "Не удалось сохранить данные элемента");
    // Bit fields wholly or partly outside the image are skipped and touch none of its bytes.
    WriteValue(Child(2), image);
    WriteValue(Child(3), image);
    ASSERT_EQ(1, image.BlockCount());
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), Bytes(image, 0));
}

TEST_F(DataTreeTest, ArraysExpandIntoNumberedElements) {
    const int end = Build(R"(<Object><Array name="A" size="3" offs="1"><UInt16 name="v"/></Array>
        <Array name="Empty"><UInt8/></Array><List name="L"><UInt8/></List>
        <UInt8 name="after"/></Object>)");
    EXPECT_EQ(7, end);
    const TDataNode& array = Child(0);
    ASSERT_EQ(3u, array.Children->size());
    std::vector<int> addresses;
    for (const auto& element : *array.Children) {
        EXPECT_TRUE(element->IsElement);
        EXPECT_EQ(nullptr, element->Scheme);
        addresses.push_back(element->Children->at(0)->Addr);
    }
    EXPECT_EQ((std::vector<int>{0, 2, 4}), addresses);
    EXPECT_EQ("Элемент 1", NodeCaption(*array.Children->at(0)));
    EXPECT_EQ("Элемент 3", NodeCaption(*array.Children->at(2)));
    EXPECT_EQ("A", NodeCaption(array));
    EXPECT_TRUE(Child(1).Children->empty());
    EXPECT_TRUE(Child(2).Children->empty());
    EXPECT_EQ(6, Child(3).Addr);
}

TEST_F(DataTreeTest, ListElementsShiftTheFieldsAfterTheList) {
    Build(R"(<Object><List name="L"><UInt16 name="v" def="7"/></List>
        <UInt8 name="after" def="9"/></Object>)");
    TDataNode& list = Child(0);
    list.Children->push_back(CreateElement(list));
    list.Children->push_back(CreateElement(list));
    TMemory image;
    BuildImage(*Root, image, false);
    EXPECT_EQ((std::vector<uint8_t>{7, 0, 7, 0, 9}), Bytes(image, 0));
    EXPECT_EQ("Элемент 1", NodeCaption(*list.Children->at(1)));
    list.Children->insert(list.Children->begin(), CreateElement(list));
    EXPECT_EQ("Элемент 2", NodeCaption(*list.Children->at(2))); // the element moved on
    EXPECT_EQ("Элемент 0", NodeCaption(*list.Children->at(0)));
    list.Children->erase(list.Children->begin());
    // A new tree has no list elements: the field after the list reads the first element's byte.
    auto fresh = CreateDataNode(Scheme.Root.get(), nullptr);
    int address = 0;
    AssignAddresses(*fresh, address);
    TransferValues(*fresh, image, false);
    EXPECT_TRUE(fresh->Children->at(0)->Children->empty());
    EXPECT_EQ(Variant(uint8_t(7)), fresh->Children->at(1)->Value);
}

TEST_F(DataTreeTest, FieldsTheImageLacksKeepTheirDefaults) {
    Build(R"(<Object><UInt8 def="1"/><UInt16 def="2"/><UInt8 def="3"/></Object>)");
    TMemory image;
    Fill(image, 0, {5, 6}); // the UInt16 is only half covered
    TransferValues(*Root, image, false);
    EXPECT_EQ(Variant(uint8_t(5)), Child(0).Value);
    EXPECT_EQ(Variant("2"), Child(1).Value);
    EXPECT_EQ(Variant("3"), Child(2).Value);
}

TEST_F(DataTreeTest, UnnamedFieldsAreStillStored) {
    Build(R"(<Object><UInt8 def="1"/><UInt8 name="" def="2"/></Object>)");
    TMemory image;
    BuildImage(*Root, image, false);
    EXPECT_EQ((std::vector<uint8_t>{1, 2}), Bytes(image, 0));
}

TEST_F(DataTreeTest, ArrayWithoutChildrenIsAnAssertionFailure) {
    // The loader refuses such an array; the data tree still guards against it.
    WriteFile(Dir.File("Test.scm"),
              SchemeXml(R"(<Object><Array size="2"><UInt8/></Array></Object>)"));
    LoadScheme(Scheme, Dir.File("Test.scm"));
    Scheme.Root->Children->at(0)->Children->clear();
    EXPECT_THROW(CreateDataNode(Scheme.Root.get(), nullptr), EAssertionFailed);
}

// Only the 64 KiB of the device memory form blocks: a field that a broken "addr" puts outside
// it is not laid out (negative) or cannot be written, and takes no other field's block.
// The loader refuses fields outside the memory; a list grown past its end meets the same
// guards in the data tree.
TEST_F(DataTreeTest, FieldsOutsideTheDeviceMemory) {
    struct Case {
        const char* Name;
        const char* Body;
        int32_t Addr;               // given to the first child after loading
        std::vector<uint8_t> Bytes; // of the one block at address 0
        const char* Error;
    };
    const Case cases[] = {
        {"negative addresses are not laid out",
         R"(<Object><UInt8 def="1"/><UInt16 def="2"/><UInt8 def="3" addr="0"/></Object>)",
         -3,
         {3},
         nullptr},
        {"the running address does not overflow",
         R"(<Object><UInt8/><UInt32/></Object>)",
         2147483647,
         {},
         "<без имени>/<без имени>: Не удалось сохранить данные элемента"},
        {"a field crossing the end of the memory",
         R"(<Object><UInt16/></Object>)",
         65535,
         {},
         "<без имени>/<без имени>: Не удалось сохранить данные элемента"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(c.Body, [&](TSchemeNode& root) { root.Children->at(0)->Addr = c.Addr; });
        TMemory image;
        if (c.Error) {
            EXPECT_THROW_MSG(BuildImage(*Root, image, false), Exception, c.Error);
            continue;
        }
        BuildImage(*Root, image, false);
        ASSERT_EQ(1, image.BlockCount());
        EXPECT_EQ(0, image.Blocks(0)->Address);
        EXPECT_EQ(c.Bytes, Bytes(image, 0));
    }
}

TEST_F(DataTreeTest, OutOfRangeBitsDoNotCrash) {
    Build(R"(<Object><UInt32 field="1" bit="0"/><UInt8 field="2" bit="0"/></Object>)",
          [](TSchemeNode& root) {
              root.Children->at(0)->Bit = 70;
              root.Children->at(0)->BitCount = 40;
              root.Children->at(1)->Bit = -3;
          });
    TMemory image;
    Fill(image, 0, {1, 2, 3, 4, 5});
    TransferValues(*Root, image, false);
    EXPECT_EQ(Variant(uint32_t(0)), Child(0).Value);
    TransferValues(*Root, image, true);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), Bytes(image, 0));
}

} // namespace
