// The checked accessors of velum::Value: asked of a value of any type, each gives the content, a
// null pointer, the fallback or an AccessError, never undefined behaviour (the asan build runs
// these too).
#include "velum/value.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using velum::AccessError;
using velum::Value;

// One value of each of the seven types.
struct Sample {
    const char* name;
    Value value;
};

std::vector<Sample> Samples() {
    return {
        {"Null", Value()},
        {"Boolean true", Value(true)},
        {"Integer 3", Value(3)},
        {"Float 2.5", Value(2.5)},
        {"String \"3\"", Value("3")},
        {"Object {\"a\":1}", Value::object({{"a", 1}})},
        {"Array [7,8]", Value::array({7, 8})},
    };
}

// --- Each typed accessor: the content for its own type, null or the fallback for the others ---

TEST(CheckedAccess, PointerAccessorsAreNullForEveryOtherType) {
    for (const Sample& sample : Samples()) {
        const Value& v = sample.value;
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(v.if_boolean() != nullptr, v.type() == Value::Boolean);
        EXPECT_EQ(v.if_integer() != nullptr, v.type() == Value::Integer);
        EXPECT_EQ(v.if_float() != nullptr, v.type() == Value::Float);
        EXPECT_EQ(v.if_string() != nullptr, v.type() == Value::String);
        EXPECT_EQ(v.if_object() != nullptr, v.type() == Value::Object);
        EXPECT_EQ(v.if_array() != nullptr, v.type() == Value::Array);
    }
}

TEST(CheckedAccess, PointerAccessorsGiveTheContent) {
    const std::vector<Sample> samples = Samples();
    EXPECT_EQ(*samples[1].value.if_boolean(), true);
    EXPECT_EQ(*samples[2].value.if_integer(), 3);
    EXPECT_EQ(*samples[3].value.if_float(), 2.5);
    EXPECT_EQ(*samples[4].value.if_string(), "3");
    EXPECT_EQ(samples[5].value.if_object()->size(), 1u);
    EXPECT_EQ(samples[6].value.if_array()->size(), 2u);
}

TEST(CheckedAccess, FallbackAccessorsGiveTheFallbackForEveryOtherType) {
    for (const Sample& sample : Samples()) {
        const Value& v = sample.value;
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(v.boolean_or(false), v.type() == Value::Boolean);
        EXPECT_EQ(v.integer_or(-1), v.type() == Value::Integer ? 3 : -1);
        EXPECT_EQ(v.float_or(-1.0), v.type() == Value::Float ? 2.5 : -1.0);
        EXPECT_EQ(v.string_or("none"), v.type() == Value::String ? "3" : "none");
    }
}

// An Integer is no Float and a Float no Integer: nothing converts silently.
TEST(CheckedAccess, NumbersDoNotConvertBetweenIntegerAndFloat) {
    EXPECT_EQ(Value(2).float_or(0.5), 0.5);
    EXPECT_EQ(Value(2.0).integer_or(7), 7);
    EXPECT_EQ(Value(2.0).if_integer(), nullptr);
}

// --- Member lookup: find and contains say whether the key is there ---------------------------

TEST(CheckedAccess, FindAndContainsOnEveryType) {
    for (const Sample& sample : Samples()) {
        const Value& v = sample.value;
        SCOPED_TRACE(sample.name);
        const bool isObject = v.type() == Value::Object;
        EXPECT_EQ(v.contains("a"), isObject);
        EXPECT_EQ(v.find("a") != nullptr, isObject);
        EXPECT_FALSE(v.contains("b"));
        EXPECT_EQ(v.find("b"), nullptr);
        EXPECT_EQ(v.find(""), nullptr);
    }
    const Value object = Value::object({{"a", 1}});
    EXPECT_EQ(object.find("a"), &object.as_object().at("a"));
}

// get gives Null for what is not there, so that lookups chain into the *_or accessors.
TEST(CheckedAccess, GetGivesNullForWhatIsNotThere) {
    for (const Sample& sample : Samples()) {
        const Value& v = sample.value;
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(v.get("a").type(), v.type() == Value::Object ? Value::Integer : Value::Null);
        EXPECT_EQ(v.get("b").type(), Value::Null);
        EXPECT_EQ(v.get(1).type(), v.type() == Value::Array ? Value::Integer : Value::Null);
        EXPECT_EQ(v.get(2).type(), Value::Null);
        EXPECT_EQ(v.get("b").get(0).get("c").integer_or(-1), -1);
    }
    const Value document = Value::object({{"owner", Value::object({{"name", "ops"}})}});
    EXPECT_EQ(document.get("owner").get("name").string_or("nobody"), "ops");
    EXPECT_EQ(document.get("group").get("name").string_or("nobody"), "nobody");
    EXPECT_EQ(document.size(), 1u);  // nothing was added
}

// --- at: the member or element, or an AccessError that names the key and the type found ------

struct Refusal {
    Value value;
    const char* key;  // null: look up the index instead
    std::size_t index;
    const char* message;
};

TEST(CheckedAccess, AtThrowsNamingTheKeyOrIndexAndTheTypeFound) {
    const std::vector<Refusal> refusals = {
        // absent key, index past the end
        {Value::object({{"a", 1}}), "retries", 0, "velum: no member \"retries\" in the Object"},
        {Value::object({}), "", 0, "velum: no member \"\" in the Object"},
        {Value::array({7, 8}), nullptr, 2, "velum: element 2 looked up in an Array of 2 elements"},
        {Value::array({}), nullptr, 0, "velum: element 0 looked up in an Array of 0 elements"},
        // a key asked of a value that is no Object
        {Value(), "a", 0, "velum: member \"a\" looked up in a Null, not an Object"},
        {Value(false), "a", 0, "velum: member \"a\" looked up in a Boolean, not an Object"},
        {Value(3), "a", 0, "velum: member \"a\" looked up in an Integer, not an Object"},
        {Value(2.5), "a", 0, "velum: member \"a\" looked up in a Float, not an Object"},
        {Value("3"), "a", 0, "velum: member \"a\" looked up in a String, not an Object"},
        {Value::array({1}), "a", 0, "velum: member \"a\" looked up in an Array, not an Object"},
        // an index asked of a value that is no Array
        {Value(), nullptr, 0, "velum: element 0 looked up in a Null, not an Array"},
        {Value("3"), nullptr, 0, "velum: element 0 looked up in a String, not an Array"},
        {Value::object({{"a", 1}}), nullptr, 0,
         "velum: element 0 looked up in an Object, not an Array"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        try {
            if (refusal.key != nullptr) {
                (void)refusal.value.at(refusal.key);
            } else {
                (void)refusal.value.at(refusal.index);
            }
            ADD_FAILURE() << "no exception";
        } catch (const AccessError& error) {
            EXPECT_STREQ(error.what(), refusal.message);
        }
    }
}

TEST(CheckedAccess, AtGivesThePresentMemberOrElement) {
    const Value document = Value::object({{"tags", Value::array({"a", "b"})}, {"retries", 3}});
    EXPECT_EQ(document.at("retries").as_integer(), 3);
    EXPECT_EQ(document.at("tags").at(1).as_string(), "b");
    EXPECT_EQ(&document.at("tags"), document.find("tags"));
}

// Code written for std::map::at catches the same exception type.
TEST(CheckedAccess, AccessErrorIsAnOutOfRange) {
    EXPECT_THROW((void)Value().at("a"), std::out_of_range);
}

TEST(CheckedAccess, TypeNames) {
    EXPECT_STREQ(Value::type_name(Value::Null), "Null");
    EXPECT_STREQ(Value::type_name(Value::Boolean), "Boolean");
    EXPECT_STREQ(Value::type_name(Value::Integer), "Integer");
    EXPECT_STREQ(Value::type_name(Value::Float), "Float");
    EXPECT_STREQ(Value::type_name(Value::String), "String");
    EXPECT_STREQ(Value::type_name(Value::Object), "Object");
    EXPECT_STREQ(Value::type_name(Value::Array), "Array");
}

}  // namespace
