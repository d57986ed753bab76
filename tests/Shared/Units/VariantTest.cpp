/*
 * Pins down how a Variant stores a value, converts it between kinds, reports a failed conversion
 * and survives copying and moving. Conversions to and from text depend on the global format
 * settings, so the fixture fixes a decimal comma before each test and restores the defaults
 * afterwards. Most checks run over tables that pair a value with its expected result. Equality
 * takes the kind into account as well as the value, so comparing two variants also checks the kind
 * of a result.
 */
#include "Shared/Units/Variant.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "TestHelpers.h"

#include <cmath>

namespace {

// FormatSettings() returns the shared object itself, so a setting left behind would reach tests
// outside this fixture; TearDown therefore assigns a default-made one.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { FormatSettings() = TFormatSettings{',', "dd.MM.yyyy", "H:mm:ss"}; }
    void TearDown() override { FormatSettings() = TFormatSettings{}; }
};

} // namespace

// The argument's C++ type alone selects the kind: 1 with a u suffix is UInt32, 1.5f is Single and
// 1.5 is Double.
TEST_F(VariantTest, EachConstructorGivesItsKind) {
    struct Case {
        Variant value;
        TVarKind kind;
    } cases[] = {
        {Variant(), vkEmpty},
        {Variant::Null(), vkNull},
        {Variant(true), vkBoolean},
        {Variant(int8_t(-1)), vkInt8},
        {Variant(int16_t(-1)), vkInt16},
        {Variant(-1), vkInt32},
        {Variant(uint8_t(1)), vkUInt8},
        {Variant(uint16_t(1)), vkUInt16},
        {Variant(1u), vkUInt32},
        {Variant(int64_t(1)), vkInt64},
        {Variant(1.5f), vkSingle},
        {Variant(1.5), vkDouble},
        {Variant("x"), vkString},
        {Variant(std::string("x")), vkString},
        {Variant::Error(7), vkError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, c.value.Kind()) << VarKindName(c.kind);
    EXPECT_EQ(7, Variant::Error(7).ErrorCode());
    EXPECT_EQ(Variant(2), Variant(2));
    // The numbers are equal but the kinds, Int32 and Double, are not, and that is enough to make
    // the variants differ.
    EXPECT_FALSE(Variant(2) == Variant(2.0));
}

// Halves round to the even neighbour: 1.5 and 2.5 both give 2, and -3.5 gives -4. True counts as
// -1 and an empty variant as 0. Text may have spaces around it and a fraction: " 3,5 " is read as
// 3.5 and rounds to 4.
TEST_F(VariantTest, ToInteger) {
    struct Case {
        Variant value;
        int32_t expected;
    } cases[] = {
        {Variant(true), -1},
        {Variant(false), 0},
        {Variant(), 0},
        {Variant(0.5), 0},
        {Variant(1.5), 2},
        {Variant(2.5), 2},
        {Variant(-2.5), -2},
        {Variant(-3.5), -4},
        {Variant(2.6f), 3},
        {Variant("12"), 12},
        {Variant(" 3,5 "), 4},
        {Variant("-7"), -7},
        {Variant(uint16_t(65535)), 65535},
        {Variant(int64_t(-5)), -5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.value.AsInteger()) << c.value.AsString();
    // This is 2^53 + 1, which a double cannot hold; a conversion that went through one would come
    // back as 9007199254740992.
    EXPECT_EQ(9007199254740993LL, Variant("9007199254740993").AsInt64());
    // ConvertTo rounds as well, 199.5 to the even 200, and the comparison also requires the result
    // to be of kind UInt8.
    EXPECT_EQ(Variant(uint8_t(200)), Variant("199,5").ConvertTo(vkUInt8));
}

TEST_F(VariantTest, ToRealBooleanAndText) {
    EXPECT_DOUBLE_EQ(1.25, Variant("1,25").AsDouble());
    EXPECT_DOUBLE_EQ(-1, Variant(true).AsDouble());
    // The largest UInt32 has to stay positive; passing through a signed 32-bit integer would make
    // it -1.
    EXPECT_DOUBLE_EQ(4294967295.0, Variant(4294967295u).AsDouble());
    EXPECT_DOUBLE_EQ(0, Variant().AsDouble());

    // Text is true or false by the word, in any letter case, or else by its number: "2,5" is true
    // because it is not zero.
    struct BoolCase {
        Variant value;
        bool expected;
    } bools[] = {
        {Variant("TRUE"), true}, {Variant("fAlSe"), false},   {Variant("0"), false},
        {Variant("2,5"), true},  {Variant(0.0), false},       {Variant(), false},
        {Variant(3), true},      {Variant(int8_t(0)), false},
    };
    for (const BoolCase& c : bools)
        EXPECT_EQ(c.expected, c.value.AsBoolean()) << c.value.AsString();

    // A Single is written with the digits that suit its own precision: 0.1f gives "0,1", not the
    // longer digits it has once widened to a double.
    struct TextCase {
        Variant value;
        const char* expected;
    } texts[] = {
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(2.5), "2,5"},
        {Variant(-7), "-7"},
        {Variant(0.1f), "0,1"},
        {Variant(), ""},
        {Variant(4294967295u), "4294967295"},
        {Variant(1e20), "1E20"},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(c.expected, c.value.AsString());
    // The text made from a Boolean, "True", must be readable as a Boolean again.
    Variant text = Variant(true).ConvertTo(vkString);
    EXPECT_EQ(vkString, text.Kind());
    EXPECT_TRUE(text.AsBoolean());
}

TEST_F(VariantTest, FailedConversionsRaiseWithText) {
    EXPECT_THROW_MSG(Variant("abc").AsDouble(), EConvertError,
                     "\"abc\" не является правильным числом");
    // With the comma set by the fixture a point is not a decimal separator, so this is refused and
    // not cut to 1 or read as 15.
    EXPECT_THROW_MSG(Variant("1.5").AsInteger(), EConvertError,
                     "\"1.5\" не является правильным числом");
    EXPECT_THROW_MSG(Variant("да").AsBoolean(), EConvertError,
                     "\"да\" не является правильным логическим значением");
    // Null is not the same as empty: an empty variant converts to 0, while Null refuses and names
    // both kinds.
    EXPECT_THROW_MSG(Variant::Null().AsDouble(), EConvertError,
                     "Невозможно преобразовать значение типа Null в тип Double");
    EXPECT_THROW_MSG(Variant::Null().AsInteger(), EConvertError,
                     "Невозможно преобразовать значение типа Null в тип Int32");
    EXPECT_THROW_MSG(Variant::Error(3).AsString(), EConvertError,
                     "Невозможно преобразовать значение типа Error в тип String");
    // The code can be read only from a variant of kind Error; other kinds are not converted to
    // one.
    EXPECT_THROW_MSG(Variant(1).ErrorCode(), EConvertError,
                     "Невозможно преобразовать значение типа Int32 в тип Error");
    EXPECT_THROW_MSG(Variant(3e10).AsInteger(), EConvertError,
                     "Значение 30000000000 выходит за пределы типа Int32");
    EXPECT_THROW_MSG(Variant(300).ConvertTo(vkUInt8), EConvertError,
                     "Значение 300 выходит за пределы типа UInt8");
    // A negative number is refused, not wrapped around to 4294967295.
    EXPECT_THROW_MSG(Variant(-1).ConvertTo(vkUInt32), EConvertError,
                     "Значение -1 выходит за пределы типа UInt32");
    // NaN compares false with both bounds, so a check for "below the minimum or above the maximum"
    // alone would let it through.
    EXPECT_THROW_MSG(Variant(NAN).AsInt64(), EConvertError,
                     "Значение NAN выходит за пределы типа Int64");
    // The value is finite as a Double but too large for a Single; it raises instead of becoming
    // infinity.
    EXPECT_THROW_MSG(Variant(1e300).ConvertTo(vkSingle), EConvertError,
                     "Значение 1E300 выходит за пределы типа Single");
}

TEST_F(VariantTest, CopiesAndAssignmentsKeepKindAndValue) {
    const std::string longText(100, 'x'); // beyond any in-place text buffer
    const Variant values[] = {Variant(),         Variant(2.5),         Variant("короткий"),
                              Variant(longText), Variant(int64_t(-3)), Variant::Error(5),
                              Variant(1.5f),     Variant::Null()};
    // Every value is assigned over every other, itself included, so text replaces numbers and
    // numbers replace text, with short and long text alike.
    for (const Variant& from : values) {
        Variant copy(from);
        EXPECT_EQ(from, copy);
        Variant moved(std::move(copy));
        EXPECT_EQ(from, moved);
        for (const Variant& to : values) {
            Variant target(to);
            target = from;
            EXPECT_EQ(from, target) << VarKindName(to.Kind()) << " := " << VarKindName(from.Kind());
            // Puts the old kind back, so that the move assignment starts from the same state as
            // the copy assignment did.
            target = to;
            Variant source(from);
            target = std::move(source);
            EXPECT_EQ(from, target) << VarKindName(to.Kind()) << " <- " << VarKindName(from.Kind());
        }
        // Source and target are one object here: an assignment that released its old text before
        // copying would lose the value.
        Variant self(from);
        const Variant& alias = self;
        self = alias;
        EXPECT_EQ(from, self);
    }
    EXPECT_EQ(longText, Variant(values[3]).AsString());
    // NaN is unequal even to itself, so a NaN among the values above would fail each of their
    // comparisons.
    EXPECT_FALSE(Variant(NAN) == Variant(NAN));
    EXPECT_FALSE(Variant(1.5f) == Variant(1.5));
    EXPECT_FALSE(Variant::Error(5) == Variant::Error(6));
    EXPECT_TRUE(Variant::Null() == Variant::Null());
}
