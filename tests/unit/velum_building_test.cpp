// Building documents: values made from C++ scalars and texts, arrays and objects from
// initializer lists, erase, size and empty, each write copy-on-write like the others; and the
// unsigned integers past the Integer range, which never wrap to negative numbers.
#include "velum/value.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "velum/parser.hpp"

namespace {

using velum::Value;

Value Read(const std::string& text) {
    Value value;
    velum::Parser parser;
    EXPECT_TRUE(parser.parse(&value, nullptr, text.begin(), text.end(), 0, nullptr))
        << text << ": " << parser.lastError;
    return value;
}

// --- Construction from C++ values: the type assignment would give ----------------------------

struct Made {
    const char* source;
    Value value;
    Value::Type type;
};

TEST(Building, ConstructorsGiveTheTypeOfTheArgument) {
    const std::string text = "text";
    const std::vector<Made> made = {
        {"nullptr", nullptr, Value::Null},
        {"true", true, Value::Boolean},
        {"0", 0, Value::Integer},
        {"-5L", -5L, Value::Integer},
        {"7u", 7u, Value::Integer},
        {"short", static_cast<short>(2), Value::Integer},
        {"'a' (a char is an integer)", 'a', Value::Integer},
        {"2.5", 2.5, Value::Float},
        {"2.5f", 2.5f, Value::Float},
        {"\"literal\"", "literal", Value::String},
        {"std::string", text, Value::String},
        {"std::string&&", std::string("moved"), Value::String},
    };
    for (const Made& m : made) {
        EXPECT_EQ(m.value.type(), m.type) << m.source;
    }
    EXPECT_EQ(made[3].value.as_integer(), -5);
    EXPECT_EQ(made[6].value.as_integer(), 'a');
    EXPECT_EQ(made[9].value.as_string(), "literal");
    EXPECT_EQ(made[10].value.as_string(), "text");
}

// A pointer other than a text never becomes a Boolean, and no Value is made from one at all.
TEST(Building, PointersDoNotConvert) {
    static_assert(!std::is_convertible_v<int*, Value>);
    static_assert(!std::is_convertible_v<const void*, Value>);
    static_assert(std::is_convertible_v<const char*, Value>);
}

TEST(Building, PushBackAndInsertTakePlainValues) {
    Value list;
    list.push_back(1);
    list.push_back("x");
    list.push_back(2.5);
    list.push_back(false);
    list.push_back(nullptr);
    Value object;
    object.insert("a", 1);
    object.insert("a", 2);  // the first stays
    object["b"] = Value::array({});
    EXPECT_TRUE(list == Read(R"([1, "x", 2.5, false, null])"));
    EXPECT_TRUE(object == Read(R"({"a": 1, "b": []})"));
}

// --- Initializer lists: named functions, so that braces around one value stay that value --------

TEST(Building, ArraysAndObjectsFromInitializerLists) {
    const Value document = Value::object({
        {"name", "stopwell"},
        {"retries", 3},
        {"ratio", 0.5},
        {"tags", Value::array({"a", "b", Value::array({})})},
        {"owner", Value::object({{"name", "ops"}})},
        {"retries", 4},  // a repeated key keeps its first value, as insert does
    });
    EXPECT_TRUE(document == Read(R"({"name": "stopwell", "retries": 3, "ratio": 0.5,
                                     "tags": ["a", "b", []], "owner": {"name": "ops"}})"));
    const Value five{5};
    EXPECT_EQ(five.type(), Value::Integer);
    EXPECT_EQ(Value::array({}).type(), Value::Array);
    EXPECT_EQ(Value::object({}).type(), Value::Object);
}

// --- size, empty, contains and erase on every type -------------------------------------------

TEST(Building, SizeAndEmptyCountMembersAndElementsOnly) {
    struct Case {
        Value value;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {Value(), 0},           {Value(true), 0},
        {Value(3), 0},          {Value(2.5), 0},
        {Value("four"), 0},  // a String's length is as_string().size()
        {Value::object({}), 0}, {Value::object({{"a", 1}, {"b", 2}}), 2},
        {Value::array({}), 0},  {Value::array({1, 2, 3}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Value::type_name(c.value.type()));
        EXPECT_EQ(c.value.size(), c.size);
        EXPECT_EQ(c.value.empty(), c.size == 0);
    }
}

TEST(Building, EraseRemovesOneMemberOrElement) {
    Value object = Value::object({{"a", 1}, {"b", 2}});
    EXPECT_EQ(object.erase("a"), 1u);
    EXPECT_EQ(object.erase("a"), 0u);
    EXPECT_TRUE(object == Value::object({{"b", 2}}));

    Value array = Value::array({1, 2, 3});
    EXPECT_EQ(array.erase(std::size_t{1}), 1u);
    EXPECT_EQ(array.erase(std::size_t{2}), 0u);  // past the end now
    EXPECT_TRUE(array == Value::array({1, 3}));
}

// Erase on a value of another type changes nothing and says so.
TEST(Building, EraseOnAnotherTypeRemovesNothing) {
    for (Value value : {Value(), Value(true), Value(3), Value("a"), Value::array({1})}) {
        const Value before = value;
        EXPECT_EQ(value.erase("a"), 0u) << Value::type_name(value.type());
        EXPECT_TRUE(value == before);
    }
    Value object = Value::object({{"a", 1}});
    EXPECT_EQ(object.erase(std::size_t{0}), 0u);
    EXPECT_EQ(object.size(), 1u);
}

// A removal through a value whose container is shared detaches it first; a removal of nothing
// does not copy at all.
TEST(Building, EraseIsACopyOnWriteWrite) {
    Value object = Value::object({{"a", 1}, {"b", 2}});
    const Value objectCopy = object;
    EXPECT_EQ(object.erase("missing"), 0u);
    EXPECT_EQ(&object.as_object(), &objectCopy.as_object());  // still shared
    EXPECT_EQ(object.erase("a"), 1u);
    EXPECT_NE(&object.as_object(), &objectCopy.as_object());
    EXPECT_EQ(objectCopy.size(), 2u);
    EXPECT_EQ(object.size(), 1u);

    Value array = Value::array({1, 2});
    const Value arrayCopy = array;
    EXPECT_EQ(array.erase(std::size_t{5}), 0u);
    EXPECT_EQ(&array.as_array(), &arrayCopy.as_array());
    EXPECT_EQ(array.erase(std::size_t{0}), 1u);
    EXPECT_TRUE(arrayCopy == Value::array({1, 2}));
    EXPECT_TRUE(array == Value::array({2}));
}

// --- Unsigned integers past INT64_MAX: the Float the reader makes of the same digits ------------

TEST(Building, UnsignedPastTheIntegerRangeIsTheReadersFloat) {
    const std::vector<uint64_t> beyond = {
        uint64_t{1} << 63,        // INT64_MAX + 1, the first that does not fit
        (uint64_t{1} << 63) + 1,  // rounds to 2^63 as a double
        12345678901234567890u,    // in the middle
        UINT64_MAX,               // 2^64 - 1, which rounds up to 2^64
    };
    for (const uint64_t number : beyond) {
        const std::string digits = std::to_string(number);
        const Value read = Read(digits);
        ASSERT_EQ(read.type(), Value::Float) << digits;
        Value assigned;
        assigned = number;
        EXPECT_TRUE(Value(number) == read) << digits;
        EXPECT_TRUE(assigned == read) << digits;
        EXPECT_GT(assigned.as_float(), 0.0) << digits;
    }
    const unsigned long long largest = std::numeric_limits<unsigned long long>::max();
    EXPECT_EQ(Value(largest).type(), Value::Float);
}

TEST(Building, UnsignedInsideTheIntegerRangeStaysAnInteger) {
    const std::vector<uint64_t> inside = {0, 1, uint64_t{INT64_MAX}};
    for (const uint64_t number : inside) {
        const Value made(number);
        ASSERT_EQ(made.type(), Value::Integer) << number;
        EXPECT_EQ(made.as_integer(), static_cast<int64_t>(number));
    }
    EXPECT_EQ(Value(std::numeric_limits<uint32_t>::max()).as_integer(), 4294967295);
    EXPECT_EQ(Value(std::numeric_limits<int64_t>::min()).as_integer(), INT64_MIN);
}

}  // namespace
