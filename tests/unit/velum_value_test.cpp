/*
 * Pins down how a velum::Value behaves as a variant of null, scalars, strings, objects and arrays
 * whose containers are shared on copy. Copies hold one container until a write goes through one of
 * them; that write gives the writer its own, one level at a time. Sharing cannot be seen in the
 * contents, so the tests compare the addresses behind as_object, as_array and as_string. Many of
 * the small objects come from MakeObject, which builds them through operator[]. The aliasing and
 * lifetime tests count on a memory checker to show errors that the expectations alone could miss.
 */
#include "velum/value.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <string>

namespace {

using velum::Value;

// Two values share a container exactly when their contents have one address.
template <class A, class B>
bool SameContainer(const A& a, const B& b) {
    // This works because the accessors return references to the stored container. If one returned
    // by value, the address would be that of a temporary and the answer always false.
    return &a == &b;
}

// An empty list gives a Null, not an empty Object, because the type changes only at the first
// subscript. A repeated key keeps its last number, since this assigns, unlike insert.
Value MakeObject(std::initializer_list<std::pair<const char*, int>> members) {
    Value v;
    for (const auto& [key, number] : members) {
        v[key] = number;
    }
    return v;
}

TEST(ValueConstruction, DefaultIsNullAndResetKeepsIt) {
    Value v;
    EXPECT_EQ(v.type(), Value::Null);
    v.reset();
    EXPECT_EQ(v.type(), Value::Null);
}

// Apart from Null, each tag is a bit of its own, so tags can be combined into a mask. Code that
// stores or tests the raw numbers depends on them.
TEST(ValueConstruction, TypeTagsHaveTheirFixedValues) {
    EXPECT_EQ(Value::Null, 0u);
    EXPECT_EQ(Value::Boolean, 1u);
    EXPECT_EQ(Value::Integer, 2u);
    EXPECT_EQ(Value::Float, 4u);
    EXPECT_EQ(Value::String, 0x10u);
    EXPECT_EQ(Value::Object, 0x20u);
    EXPECT_EQ(Value::Array, 0x40u);
    EXPECT_EQ(sizeof(Value::Type), 4u);
}

TEST(ValueScalars, AssignmentPicksTheIntendedType) {
    Value v;
    v = true;
    EXPECT_EQ(v.type(), Value::Boolean);
    EXPECT_TRUE(v.as_boolean());
    v = 7;  // int: neither ambiguous nor a Boolean
    EXPECT_EQ(v.type(), Value::Integer);
    EXPECT_EQ(v.as_integer(), 7);
    v = 7u;
    EXPECT_EQ(v.as_integer(), 7);
    // The minimum is written as a subtraction because 9223372036854775808 does not fit a signed
    // 64-bit literal, and the minus sign is applied only after the literal is read.
    v = int64_t{-9223372036854775807 - 1};
    EXPECT_EQ(v.as_integer(), INT64_MIN);
    v = 2.5;
    EXPECT_EQ(v.type(), Value::Float);
    EXPECT_EQ(v.as_float(), 2.5);
    // C++ ranks the built-in conversion from pointer to bool above one that constructs a
    // std::string, so without an overload for character pointers the literal could pick bool.
    v = "DELETE";  // a string literal is a String, never a Boolean
    EXPECT_EQ(v.type(), Value::String);
    EXPECT_EQ(v.as_string(), "DELETE");
    v = nullptr;
    EXPECT_EQ(v.type(), Value::Null);
}

TEST(ValueCopy, CopiesShareUntilWrittenThrough) {
    Value a = MakeObject({{"x", 1}});
    Value b = a;
    EXPECT_TRUE(SameContainer(a.as_object(), b.as_object()));

    // The write gives b its own container first, so a keeps its single member.
    b["y"] = 2;
    EXPECT_FALSE(SameContainer(a.as_object(), b.as_object()));
    EXPECT_EQ(a.as_object().size(), 1u);
    EXPECT_EQ(b.as_object().size(), 2u);

    // The original's container is unshared again: writing through it keeps its address.
    const auto* before = &a.as_object();
    a["z"] = 3;
    EXPECT_EQ(before, &a.as_object());
    EXPECT_EQ(b.as_object().count("z"), 0u);
}

TEST(ValueCopy, DetachIsOneLevelDeep) {
    Value a;
    a["inner"]["k"] = 1;
    Value b = a;
    // Copying the outer container copies the Value under "inner", and that copy shares the nested
    // container as any other copy does.
    b["other"] = 2;  // detaches the outer container only
    EXPECT_TRUE(SameContainer(a.as_object().at("inner").as_object(),
                              b.as_object().at("inner").as_object()));

    // The first subscript returns b's own "inner", still sharing its container with a's; the
    // second subscript writes through it and so detaches that level.
    b["inner"]["k"] = 5;  // now the nested one detaches
    EXPECT_FALSE(SameContainer(a.as_object().at("inner").as_object(),
                               b.as_object().at("inner").as_object()));
    EXPECT_EQ(a.as_object().at("inner").as_object().at("k").as_integer(), 1);
    EXPECT_EQ(b.as_object().at("inner").as_object().at("k").as_integer(), 5);
}

TEST(ValueCopy, MoveLeavesNullAndReleasesTheTarget) {
    Value a = MakeObject({{"x", 1}});
    // This extra copy keeps the container alive, so its address can be compared after the move.
    Value keep = a;
    Value b(std::move(a));
    EXPECT_EQ(a.type(), Value::Null);
    EXPECT_TRUE(SameContainer(b.as_object(), keep.as_object()));

    Value c;
    // The target holds a String first, so that the move assignment has a container to release.
    c = "text";
    c = std::move(b);
    EXPECT_EQ(b.type(), Value::Null);
    EXPECT_EQ(c, keep);
}

TEST(ValueStrings, UnsharedStringIsReplacedInPlace) {
    Value v;
    v = "one";
    // The address is taken before the assignment. Getting the same one afterwards shows that the
    // string object was reused and not replaced.
    const auto* container = &v.as_string();
    v = std::string("two");
    EXPECT_EQ(container, &v.as_string());
    EXPECT_EQ(v.as_string(), "two");
}

TEST(ValueStrings, SharedStringGetsANewContainer) {
    Value v;
    v = "one";
    Value other = v;
    v = "two";
    EXPECT_EQ(other.as_string(), "one");
    EXPECT_EQ(v.as_string(), "two");
    EXPECT_FALSE(SameContainer(v.as_string(), other.as_string()));
}

TEST(ValueMembers, SubscriptRetypesEveryOtherType) {
    Value shared;
    shared = "kept";
    Value array;
    array.push_back(shared);

    // The scalars have no container, while the String and the Array share theirs with shared and
    // array. Retyping must drop only the case's own reference, which the two checks after the loop
    // confirm.
    Value cases[5];
    cases[0] = true;
    cases[1] = 3;
    cases[2] = 1.5;
    cases[3] = shared;
    cases[4] = array;
    for (Value& v : cases) {
        // The subscript alone is the whole test: it turns the value into an Object and adds the
        // member as Null, with nothing assigned.
        v["key"];
        ASSERT_EQ(v.type(), Value::Object);
        ASSERT_EQ(v.as_object().size(), 1u);
        EXPECT_EQ(v.as_object().at("key").type(), Value::Null);
    }
    EXPECT_EQ(shared.as_string(), "kept");
    EXPECT_EQ(array.as_array().size(), 1u);
}

TEST(ValueMembers, SubscriptFindsOrAddsOneMember) {
    Value v = MakeObject({{"a", 1}});
    EXPECT_EQ(v["a"].as_integer(), 1);
    EXPECT_EQ(v.as_object().size(), 1u);
    EXPECT_EQ(v["b"].type(), Value::Null);
    EXPECT_EQ(v.as_object().size(), 2u);
}

TEST(ValueMembers, ChainedSubscriptOnNullBuildsNestedObjects) {
    Value v;
    v["error"]["name"];
    ASSERT_EQ(v.type(), Value::Object);
    // Reading goes through at() on purpose, since another subscript would add a missing member and
    // hide the failure.
    const Value& error = v.as_object().at("error");
    ASSERT_EQ(error.type(), Value::Object);
    EXPECT_EQ(error.as_object().at("name").type(), Value::Null);
}

TEST(ValueMembers, KeysAreOrderedByteWise) {
    Value v;
    v["a"] = 1;
    v["B"] = 2;
    v["A"] = 3;
    v["\xC3\xA9"] = 4;  // bytes above 0x7F sort after ASCII
    std::string order;
    for (const auto& member : v.as_object()) {
        order += member.first + ",";
    }
    // The order is that of unsigned bytes: 0x41, 0x42, 0x61, 0xC3. Compared as signed char, 0xC3
    // would be negative and come first.
    EXPECT_EQ(order, "A,B,a,\xC3\xA9,");
}

TEST(ValueMembers, InsertKeepsTheFirstMember) {
    Value v;
    Value one;
    one = 1;
    Value two;
    two = 2;
    v.insert("k", one);
    v.insert("k", two);
    EXPECT_EQ(v.as_object().at("k").as_integer(), 1);

    Value self = MakeObject({{"x", 1}});
    // Adding a value to itself changes nothing: the object keeps its one member "x", and "me" does
    // not appear.
    self.insert("me", self);
    EXPECT_EQ(self.as_object().size(), 1u);
    self.push_back(self);  // refused before any retyping
    EXPECT_EQ(self.type(), Value::Object);
    EXPECT_EQ(self.as_object().size(), 1u);
}

TEST(ValueMembers, InsertAndPushBackThroughASharedCopyLeaveTheOthers) {
    Value object = MakeObject({{"a", 1}});
    Value objectCopy = object;
    object.insert("b", Value());
    EXPECT_EQ(objectCopy.as_object().size(), 1u);
    EXPECT_EQ(object.as_object().size(), 2u);

    Value array;
    array.push_back(Value());
    Value arrayCopy = array;
    array.push_back(Value());
    EXPECT_EQ(arrayCopy.as_array().size(), 1u);
    EXPECT_EQ(array.as_array().size(), 2u);
}

// The reader's bulk form: many elements moved at once.
TEST(ValueMembers, PushBackMovedActsLikePushBack) {
    Value array;
    array.push_back(MakeObject({{"first", 0}}));
    const Value arrayCopy = array;
    Value more[2];
    more[0] = MakeObject({{"x", 1}});
    more[1] = 3;
    // Sharing the container of more[0] before the move lets the test show that the element arrived
    // with the same container, not a rebuilt one.
    const Value shared = more[0];
    // The range is half-open, so two elements join the one already there. Their sources are left
    // Null but remain usable values.
    array.push_back_moved(more, more + 2);
    ASSERT_EQ(array.as_array().size(), 3u);
    EXPECT_TRUE(SameContainer(array.as_array()[1].as_object(), shared.as_object()));
    EXPECT_EQ(array.as_array()[2].as_integer(), 3);
    EXPECT_EQ(more[0].type(), Value::Null);
    EXPECT_EQ(more[1].type(), Value::Null);
    EXPECT_EQ(arrayCopy.as_array().size(), 1u);  // detached from the copy
}

TEST(ValueMembers, InsertedValuesShareTheirContainers) {
    Value inner = MakeObject({{"x", 1}});
    Value outer;
    outer.insert("in", inner);
    // push_back on an Object drops its members, so the result is an Array of one element and "in"
    // is gone.
    outer.push_back(inner);  // retypes outer to an Array
    EXPECT_TRUE(SameContainer(outer.as_array()[0].as_object(), inner.as_object()));
}

TEST(ValueContainers, MakeObjectAndMakeArrayKeepOrReplace) {
    Value object = MakeObject({{"a", 1}});
    object.make_object();
    EXPECT_EQ(object.as_object().size(), 1u);

    Value array;
    array.push_back(Value());
    Value arrayCopy = array;
    array.make_array();  // already an Array: no detach
    EXPECT_TRUE(SameContainer(array.as_array(), arrayCopy.as_array()));
    // A container of another type is replaced by an empty one. The copy still holds the old Array
    // with its element.
    array.make_object();
    EXPECT_EQ(array.type(), Value::Object);
    EXPECT_TRUE(array.as_object().empty());
    EXPECT_EQ(arrayCopy.as_array().size(), 1u);
}

// Assignments whose source lives inside the target's own container: the source must be taken
// before the old container is released (the asan preset catches a use after free here).
TEST(ValueAliasing, SourceInsideTheTargetsContainer) {
    Value a;
    a["k"]["deep"] = "text";
    // The source is a member of the object that a is about to let go. Releasing that object first
    // would destroy the source before it was moved.
    a = std::move(a["k"]);
    EXPECT_EQ(a.as_object().at("deep").as_string(), "text");

    Value b;
    b["k"]["deep"] = 1;
    b = b["k"];
    EXPECT_EQ(b.as_object().at("deep").as_integer(), 1);

    Value c;
    c["name"] = "inner";
    // The string assigned belongs to a member of c, so it has to be taken before c gives up its
    // Object.
    c = c["name"].as_string();
    EXPECT_EQ(c.as_string(), "inner");

    Value d;
    d = "self";
    const Value& alias = d;
    d = alias;
    // Here the string assigned is the very one that would be replaced in place.
    d = d.as_string();
    EXPECT_EQ(d.as_string(), "self");

    Value e;
    e = "key";
    // The key is e's own string, and the subscript turns e into an Object. The key must outlive
    // that change or the member would get a wrong name.
    e[e.as_string()] = 1;
    EXPECT_EQ(e.as_object().at("key").as_integer(), 1);

    Value f;
    f.push_back(MakeObject({{"x", 1}}));
    for (int i = 0; i < 20; ++i) {
        // The argument refers to the array's first element. When the array grows its elements move
        // to new storage, so the element must be taken before the old storage goes. One element
        // plus twenty gives 21.
        f.push_back(f.as_array()[0]);  // growth while aliasing
    }
    EXPECT_EQ(f.as_array().size(), 21u);
    EXPECT_EQ(f.as_array()[20], f.as_array()[0]);
}

TEST(ValueLifetime, DestroyingTheLastReferenceFreesEveryLevel) {
    // Leaks or double frees show under the asan preset.
    Value root;
    Value* level = &root;
    for (int i = 0; i < 200; ++i) {
        level = &(*level)["child"];
        (*level)["list"].push_back(Value());
    }
    // The copy shares the whole tree, so reset() drops one reference and frees nothing. The 200
    // levels are released when copy goes out of scope. The size is 1 because the root holds just
    // "child"; the lists start one level down.
    Value copy = root;
    root.reset();
    EXPECT_EQ(copy.as_object().size(), 1u);
}

TEST(ValueEquality, ComparesDeeply) {
    Value a;
    a["x"].push_back(Value());
    a["y"] = "s";
    Value b;
    b["y"] = "s";
    b["x"].push_back(Value());
    EXPECT_EQ(a, b);
    b["y"] = "t";
    EXPECT_NE(a, b);
    Value one;
    one = 1;
    Value oneFloat;
    oneFloat = 1.0;
    // Equality compares types as well as contents, so Integer 1 and Float 1.0 differ.
    EXPECT_NE(one, oneFloat);
}

}  // namespace
