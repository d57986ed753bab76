/*
 * Checks how a field's stored value becomes the text an operator edits and how that text becomes a
 * value again, then the choice of editor control and the lookup of enum entries. Table rows
 * describe a field as plain data, and a scheme node is built from that description for the call.
 * The decimal separator is process-wide state, so the tests that depend on it set it before they
 * convert.
 */
#include "configurator/EditorValues.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"
#include "configurator/SchemeModel.h"

#include <gtest/gtest.h>

namespace {

struct TFieldShape {
    uint8_t Type;
    int32_t Offs = 0;
    const char* Format = "";
};

TFieldShape Field(uint8_t type, int32_t offs = 0, const char* format = "") {
    return {type, offs, format};
}

// The node is a temporary of the calling expression and lives until that expression ends, long
// enough for EditText(*Make(shape), value) and the comparison around it.
std::unique_ptr<TSchemeNode> Make(const TFieldShape& shape) {
    auto field = std::make_unique<TSchemeNode>();
    field->NodeType = shape.Type;
    field->Offs = shape.Offs;
    field->Format = shape.Format;
    return field;
}

} // namespace

TEST(HexToInt, ReadsPairsFromTheRight) {
    struct Row {
        const char* Text;
        int32_t Value;
    };
    // A letter that is no hex digit counts as zero in its place, so "1G" gives 16, while a space
    // takes no place and "12 3" is 0x123. The low eight digits win: "123456789A" loses its "12",
    // and "FFFFFFFF" reaches the sign bit and reads as -1.
    for (const Row& r : {Row{"1A2B", 6699},
                         {"ABC", 2748},
                         {"FFFFFFFF", -1},
                         {"1f", 31},
                         {"", 0},
                         {"zz", 0},
                         {"1G", 16},
                         {"1 A", 0x1A},
                         {"12 3", 0x123},
                         {"123456789A", 0x3456789A}})
        EXPECT_EQ(r.Value, HexToInt(r.Text)) << r.Text;
}

TEST(EditText, ShowsTheValuePlusOffsInTheFieldsNotation) {
    FormatSettings().DecimalSeparator = ',';
    struct Row {
        TFieldShape Field;
        Variant Value;
        const char* Shown;
    };
    // Offs is added before the text is made: a hex byte 0xFF with Offs 1 shows 100, one digit more
    // than the two its type is padded to. Hex=TRUE leaves the negative Int16 and the float in
    // decimal. A UInt32 may arrive as a negative int32 with the same bits: -294967296 is
    // 4000000000 minus 2 to the 32nd, so both show EE6B2800.
    Row rows[] = {
        {Field(ntUInt16, 0, "Hex=TRUE"), Variant(uint16_t(10)), "000A"},
        {Field(ntUInt8, 0, "hex=true"), Variant(uint8_t(0xFF)), "FF"},
        {Field(ntUInt8, 1, "Hex=TRUE"), Variant(uint8_t(0xFF)), "100"},
        {Field(ntUInt32, 0, "Hex=TRUE"), Variant(uint32_t(0xEE6B2800u)), "EE6B2800"},
        {Field(ntUInt32, 0, "Hex=TRUE"), Variant(int32_t(-294967296)), "EE6B2800"},
        {Field(ntInt16, 0, "Hex=TRUE"), Variant(int16_t(-5)), "-5"},
        {Field(ntUInt8, 1), Variant(uint8_t(0)), "1"},
        {Field(ntUInt8, 0, "Hex=FALSE"), Variant("12"), "12"},
        {Field(ntUInt32), Variant(uint32_t(4000000000u)), "4000000000"},
        {Field(ntFloat), Variant(1.5f), "1,5"},
        {Field(ntFloat, 1, "Hex=TRUE"), Variant(0.1f), "1,1"},
        {Field(ntFloat), Variant(int32_t(0)), "0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.Shown, EditText(*Make(r.Field), r.Value)) << r.Shown;
}

TEST(EditValue, StoresTheEnteredTextMinusOffs) {
    FormatSettings().DecimalSeparator = ',';
    struct Row {
        TFieldShape Field;
        const char* Text;
        Variant Stored;
    };
    // The way back subtracts Offs, so "256" with Offs 1 is stored as 255 and still fits the byte.
    // 4000000000 is beyond int32 and comes back as int64. A float ignores Hex=TRUE: "10" is 10.0,
    // not 16.
    Row rows[] = {
        {Field(ntUInt16, 0, "Hex=TRUE"), "1F", Variant(int32_t(31))},
        {Field(ntUInt8, 1), "5", Variant(int32_t(4))},
        {Field(ntUInt8, 1), "256", Variant(int32_t(255))},
        {Field(ntInt16, 0, "Hex=TRUE"), "1F", Variant(int32_t(31))},
        {Field(ntUInt32, 0, "Hex=TRUE"), "EE6B2800", Variant(int64_t(4000000000))},
        {Field(ntUInt32, 0, "Hex=TRUE"), "ee6b 2800", Variant(int64_t(4000000000))},
        {Field(ntUInt32), "4000000000", Variant(int64_t(4000000000))},
        {Field(ntInt8), "-128", Variant(int32_t(-128))},
        {Field(ntFloat, 1), "2,25", Variant(1.25)},
        {Field(ntFloat), "3.5", Variant(3.5)},
        {Field(ntFloat, 0, "Hex=TRUE"), "10", Variant(10.0)},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(r.Stored == EditValue(*Make(r.Field), r.Text))
            << r.Text << " gave " << EditValue(*Make(r.Field), r.Text).AsString();
    FormatSettings().DecimalSeparator = '.';
    EXPECT_TRUE(Variant(3.5) == EditValue(*Make(Field(ntFloat)), "3.5"));
    EXPECT_TRUE(Variant(3.5) == EditValue(*Make(Field(ntFloat)), "3,5"));
    // The setting outlives the test, so the comma is put back for those that follow.
    FormatSettings().DecimalSeparator = ',';
}

TEST(EditValue, RefusesTextsThatAreNoNumberOrDoNotFitTheField) {
    FormatSettings().DecimalSeparator = ',';
    // A bit field is limited by its own width and not by its type: three unsigned bits take 0..7,
    // four signed bits -8..7.
    auto bits = Make(Field(ntUInt8));
    bits->Field = 0;
    bits->Bit = 4;
    bits->BitCount = 3;
    auto signedBits = Make(Field(ntInt8));
    signedBits->Field = 0;
    signedBits->Bit = 2;
    signedBits->BitCount = 4;
    // The rows own finished nodes here, because a TFieldShape cannot carry the bit settings.
    struct Row {
        std::unique_ptr<TSchemeNode> Field;
        const char* Text;
        const char* Error;
    };
    // The quoted limits are in the terms the operator types. With Offs 1 a byte takes 1..256, and
    // "0" fails since it would be stored as -1. Hex limits are padded to the type, as in 00..FF.
    // HexToInt reads "zz" as 0, yet a hex field must refuse it.
    Row rows[] = {
        {Make(Field(ntUInt8)), "300",
         "Значение 300 вне допустимого диапазона. Допустимые значения: 0..255"},
        {Make(Field(ntUInt8)), "-1",
         "Значение -1 вне допустимого диапазона. Допустимые значения: 0..255"},
        {Make(Field(ntUInt8, 1)), "0",
         "Значение 0 вне допустимого диапазона. Допустимые значения: 1..256"},
        {Make(Field(ntUInt8)), "zz",
         "\"zz\" не является целым числом. Допустимые значения: 0..255"},
        {Make(Field(ntInt16)), "32768",
         "Значение 32768 вне допустимого диапазона. Допустимые значения: -32768..32767"},
        {Make(Field(ntUInt32)), "-5",
         "Значение -5 вне допустимого диапазона. Допустимые значения: 0..4294967295"},
        {Make(Field(ntUInt16, 0, "Hex=TRUE")), "zz",
         "\"zz\" не является шестнадцатеричным числом. Допустимые значения: 0000..FFFF"},
        {Make(Field(ntUInt8, 0, "Hex=TRUE")), "1FF",
         "Значение 1FF вне допустимого диапазона. Допустимые значения: 00..FF"},
        {std::move(bits), "8", "Значение 8 вне допустимого диапазона. Допустимые значения: 0..7"},
        {std::move(signedBits), "100",
         "Значение 100 вне допустимого диапазона. Допустимые значения: -8..7"},
        {Make(Field(ntFloat)), "2,5x", "\"2,5x\" не является числом"},
        {Make(Field(ntFloat)), "", "\"\" не является числом"},
    };
    for (const Row& r : rows)
        EXPECT_THROW_MSG(EditValue(*r.Field, r.Text), EConvertError, r.Error);
    // A C locale reads the comma too, and still no text with both.
    FormatSettings().DecimalSeparator = '.';
    EXPECT_THROW_MSG(EditValue(*Make(Field(ntFloat)), "2,5.1"), EConvertError,
                     "\"2,5.1\" не является числом");
    FormatSettings().DecimalSeparator = ',';
}

TEST(EditorKind, DefaultsToCheckForOneBitFieldsElseEdit) {
    // One node is changed step by step, so each check builds on the settings before it. An enum
    // list alone does not change the kind, and an explicit Ctrl decides even for a two-bit field.
    auto made = Make(Field(ntUInt8));
    TSchemeNode& field = *made;
    EXPECT_EQ(ckEdit, EditorKind(field));
    field.Enum = "Off;On";
    EXPECT_EQ(ckEdit, EditorKind(field));
    field.Field = 1;
    field.BitCount = 1;
    EXPECT_EQ(ckCheck, EditorKind(field));
    field.BitCount = 2;
    EXPECT_EQ(ckEdit, EditorKind(field));
    field.Ctrl = ckRadio;
    EXPECT_EQ(ckRadio, EditorKind(field));
}

TEST(EnumPosition, FindsTheEntryHoldingTheValue) {
    auto made = Make(Field(ntUInt8));
    TSchemeNode& field = *made;
    // "Low" has no number and holds 0, while "High=10" holds 10 at position 1. The value 1
    // therefore finds no entry and gives -1, although position 1 exists. Going the other way,
    // position 2 is past the end and raises.
    field.Enum = "Low;High=10";
    EXPECT_EQ(1, EnumPosition(field, Variant(uint8_t(10))));
    EXPECT_EQ(-1, EnumPosition(field, Variant(uint8_t(1))));
    EXPECT_TRUE(Variant(int32_t(0)) == EnumPositionValue(field, 0));
    EXPECT_THROW_MSG(EnumPositionValue(field, 2), Exception, "Нет значения с индексом 2");
}
