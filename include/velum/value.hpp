#ifndef VELUM_VALUE_HPP
#define VELUM_VALUE_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "velum/access_error.hpp"

namespace velum {

// A JSON value: a 32-bit type tag and an 8-byte payload.
//
// Null, Boolean, Integer and Float live in the payload. String, Object and Array live in a
// reference-counted container that copies of a value share; a write through a value whose
// container is shared first gives that value its own copy, one level deep (copy-on-write). So
// copying is constant time, and copies still behave as independent values.
//
// Counts are plain integers: values that share a container, directly or through nesting, belong
// to one thread.
class Value {
public:
    enum Type : uint32_t {
        Null = 0,
        Boolean = 1,
        Integer = 2,
        Float = 4,
        String = 0x10,
        Object = 0x20,
        Array = 0x40,
    };

    using ObjectMap = std::map<std::string, Value>;
    using ArrayVector = std::vector<Value>;

    // Base of the three containers. A new container is referred to by one value.
    class AbstractContainer {
    public:
        virtual ~AbstractContainer() = default;
        uint32_t count = 1;
    };

    template <class T>
    class Container final : public AbstractContainer {
    public:
        Container() = default;
        explicit Container(const T& content) : data(content) {}
        explicit Container(T&& content) noexcept : data(std::move(content)) {}
        T data;
    };

    // --- Construction, copying, destruction -----------------------------------------------------

    // Null. Constant.
    Value() noexcept { payload_.integer = 0; }

    // A value of the argument's type, as assigning it would make: Value v = 5; push_back("x").
    // Implicit, so that arguments and initializer lists read as JSON does. Scalars are constant;
    // texts are copied into a new container.
    Value(std::nullptr_t) noexcept { payload_.integer = 0; }
    // Only a real bool binds here: pointers never silently become Booleans.
    template <class T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    Value(T flag) noexcept : Value() {
        *this = flag;
    }
    // Any integer type other than bool. An unsigned value above INT64_MAX becomes the Float the
    // reader makes of its digits (the double nearest to it), never a negative Integer.
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value(T number) noexcept : Value() {
        *this = number;
    }
    Value(double number) noexcept : type_(Float) { payload_.number = number; }
    Value(const std::string& text) : Value() { assign_string(text); }
    Value(std::string&& text) : Value() { assign_string(std::move(text)); }
    Value(const char* text) : Value() { assign_string(std::string(text)); }

    // An Array of the values in order: Value::array({1, "two", 3.0}). A named function rather
    // than a constructor, so that Value{5} stays the Integer 5. Linear.
    static Value array(std::initializer_list<Value> elements) {
        Value made;
        made.adopt(Array,
                   std::make_unique<Container<ArrayVector>>(ArrayVector(elements)).release());
        return made;
    }
    // An Object of the members: Value::object({{"name", "ops"}, {"retries", 3}}). A key given
    // twice keeps its first value, as insert does. Linear-logarithmic.
    static Value object(std::initializer_list<ObjectMap::value_type> members) {
        Value made;
        made.adopt(Object, std::make_unique<Container<ObjectMap>>(ObjectMap(members)).release());
        return made;
    }

    // Shares the source's container. Constant.
    Value(const Value& other) noexcept : type_(other.type_), payload_(other.payload_) {
        if (holds_container()) {
            ++payload_.container->count;
        }
    }

    // Takes the source's content and leaves it Null. Constant.
    Value(Value&& other) noexcept : type_(other.type_), payload_(other.payload_) {
        other.clear_fields();
    }

    // Shares the source's container and releases the old one. Safe when the source lives inside
    // this value's own container. Constant, plus the release.
    Value& operator=(const Value& other) noexcept {
        Value copy(other);
        swap(copy);
        return *this;
    }

    // Takes the source's content, leaves it Null and releases the old content. Safe when the
    // source lives inside this value's own container. Constant, plus the release.
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value taken(std::move(other));
            swap(taken);
        }
        return *this;
    }

    // Releases the container; the last reference deletes it with everything nested in it.
    ~Value() { release(); }

    void swap(Value& other) noexcept {
        std::swap(type_, other.type_);
        std::swap(payload_, other.payload_);
    }

    // --- Reading (each accessor is for a value of its own type) ---------------------------------

    Type type() const noexcept { return type_; }
    bool as_boolean() const noexcept {
        assert(type_ == Boolean);
        return payload_.boolean;
    }
    int64_t as_integer() const noexcept {
        assert(type_ == Integer);
        return payload_.integer;
    }
    double as_float() const noexcept {
        assert(type_ == Float);
        return payload_.number;
    }
    const std::string& as_string() const noexcept { return content<std::string>(String); }
    // Members in ascending byte-wise key order.
    const ObjectMap& as_object() const noexcept { return content<ObjectMap>(Object); }
    const ArrayVector& as_array() const noexcept { return content<ArrayVector>(Array); }

    // --- Checked reading (any type; never undefined) ------------------------------------------

    // The content when the value has that type, else null. The pointer is valid until the next
    // write through this value. Constant.
    const bool* if_boolean() const noexcept {
        return type_ == Boolean ? &payload_.boolean : nullptr;
    }
    const int64_t* if_integer() const noexcept {
        return type_ == Integer ? &payload_.integer : nullptr;
    }
    const double* if_float() const noexcept { return type_ == Float ? &payload_.number : nullptr; }
    const std::string* if_string() const noexcept { return if_content<std::string>(String); }
    const ObjectMap* if_object() const noexcept { return if_content<ObjectMap>(Object); }
    const ArrayVector* if_array() const noexcept { return if_content<ArrayVector>(Array); }

    // The content when the value has that type, else the fallback. An Integer is not a Float
    // here, nor the reverse: float_or(0.0) on the Integer 2 gives 0.0. Constant; string_or
    // copies the text.
    bool boolean_or(bool fallback) const noexcept {
        return type_ == Boolean ? payload_.boolean : fallback;
    }
    int64_t integer_or(int64_t fallback) const noexcept {
        return type_ == Integer ? payload_.integer : fallback;
    }
    double float_or(double fallback) const noexcept {
        return type_ == Float ? payload_.number : fallback;
    }
    std::string string_or(std::string fallback) const {
        return type_ == String ? as_string() : fallback;
    }

    // The member under the key, or null when there is none or this is not an Object. Valid until
    // the next write through this value. Logarithmic.
    const Value* find(const std::string& key) const {
        const ObjectMap* members = if_object();
        if (members == nullptr) {
            return nullptr;
        }
        const auto found = members->find(key);
        return found == members->end() ? nullptr : &found->second;
    }
    // Whether this is an Object with a member under the key. Logarithmic.
    bool contains(const std::string& key) const { return find(key) != nullptr; }

    // The member under the key, or a Null value when there is none or this is not an Object: the
    // lookup to chain with the *_or accessors, config.get("retries").integer_or(3). Neither adds
    // a member nor throws. Valid until the next write through this value. Logarithmic.
    const Value& get(const std::string& key) const {
        const Value* member = find(key);
        return member != nullptr ? *member : null_value();
    }
    // The element at the index, or a Null value when it is past the end or this is not an
    // Array. Constant.
    const Value& get(std::size_t index) const {
        const ArrayVector* elements = if_array();
        return elements != nullptr && index < elements->size() ? (*elements)[index] : null_value();
    }

    // The member under the key. Throws AccessError naming the key when it is absent, and the
    // type found when this is not an Object. Logarithmic.
    const Value& at(const std::string& key) const {
        if (const Value* member = find(key)) {
            return *member;
        }
        throw AccessError(type_ == Object ? "velum: no member \"" + key + "\" in the Object"
                                          : "velum: member \"" + key + "\" looked up in " +
                                                a_type() + ", not an Object");
    }
    // The element at the index. Throws AccessError naming the index and the size when it is past
    // the end, and the type found when this is not an Array. Constant.
    const Value& at(std::size_t index) const {
        const ArrayVector* elements = if_array();
        if (elements != nullptr && index < elements->size()) {
            return (*elements)[index];
        }
        throw AccessError(elements != nullptr ? "velum: element " + std::to_string(index) +
                                                    " looked up in an Array of " +
                                                    std::to_string(elements->size()) + " elements"
                                              : "velum: element " + std::to_string(index) +
                                                    " looked up in " + a_type() + ", not an Array");
    }

    // The number of members of an Object or elements of an Array; 0 for every other type (a
    // String's length is as_string().size()). Constant.
    std::size_t size() const noexcept {
        if (type_ == Object) {
            return as_object().size();
        }
        if (type_ == Array) {
            return as_array().size();
        }
        return 0;
    }
    bool empty() const noexcept { return size() == 0; }

    // The name of a type as this library writes it: "Null", "Boolean", ... "Array".
    static const char* type_name(Type type) noexcept {
        switch (type) {
            case Null:
                return "Null";
            case Boolean:
                return "Boolean";
            case Integer:
                return "Integer";
            case Float:
                return "Float";
            case String:
                return "String";
            case Object:
                return "Object";
            case Array:
                return "Array";
        }
        return "?";
    }

    // Deep equality: same type and equal content. Shared containers compare in constant time.
    friend bool operator==(const Value& a, const Value& b) noexcept;
    friend bool operator!=(const Value& a, const Value& b) noexcept { return !(a == b); }

    // --- Writing ----------------------------------------------------------------------------

    // Becomes Null; a Null value is left alone.
    void reset() noexcept {
        if (type_ == Null) {
            return;
        }
        release();
        clear_fields();
    }

    // Only a real bool binds here: pointers and numbers never silently become Booleans.
    template <class T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    Value& operator=(T flag) noexcept {
        release();
        type_ = Boolean;
        payload_.integer = 0;
        payload_.boolean = flag;
        return *this;
    }

    // Any integer type other than bool, as an int64_t. An unsigned value above INT64_MAX does
    // not fit: it becomes the Float that the reader makes of its digits (the nearest double), so
    // that UINT64_MAX is 1.8446744073709552e+19 and never -1.
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value& operator=(T number) noexcept {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (number > static_cast<T>(std::numeric_limits<int64_t>::max())) {
                return *this = static_cast<double>(number);
            }
        }
        release();
        type_ = Integer;
        payload_.integer = static_cast<int64_t>(number);
        return *this;
    }

    Value& operator=(double number) noexcept {
        release();
        type_ = Float;
        payload_.number = number;
        return *this;
    }

    // An unshared String keeps its container and storage; anything else gets a new container.
    Value& operator=(const std::string& text) { return assign_string(text); }
    Value& operator=(std::string&& text) { return assign_string(std::move(text)); }
    Value& operator=(const char* text) { return assign_string(std::string(text)); }
    Value& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // The member under the key, added as Null when absent. A value that is not an Object first
    // becomes an empty Object; a shared Object is detached. Logarithmic in the member count.
    // The reference is valid until this value (or a copy of it) is written through again.
    Value& operator[](const std::string& key) {
        if (type_ != Object) {
            auto fresh = std::make_unique<Container<ObjectMap>>();
            Value& member = fresh->data[key];  // before the release: the key may live in it
            adopt(Object, fresh.release());
            return member;
        }
        detach<ObjectMap>();
        return mutable_content<ObjectMap>()[key];
    }

    // Becomes an empty Object unless it is one already (then members stay, nothing is detached).
    void make_object() { make_container<ObjectMap>(Object); }

    // Becomes an empty Array unless it is one already (then elements stay, nothing is detached).
    void make_array() { make_container<ArrayVector>(Array); }

    // Adds the member unless the key is present (the first one wins); makes this an Object first.
    // Inserting a value into itself does nothing. The member shares the value's container.
    void insert(const std::string& key, const Value& value) { insert_member(key, value); }
    // The same, taking the key's and the value's content: both are left moved from (the value
    // Null) whether or not the key was present.
    void insert(std::string&& key, Value&& value) {
        insert_member(std::move(key), std::move(value));
    }

    // Appends the element; makes this an Array first. Appending a value to itself does nothing.
    // The element shares the value's container. Amortised constant.
    void push_back(const Value& value) { push_element(value); }
    void push_back(Value&& value) { push_element(std::move(value)); }

    // Removes the member under the key and returns 1, or returns 0 when there is none or this is
    // not an Object. Only a removal detaches a shared Object. Logarithmic.
    std::size_t erase(const std::string& key) {
        const ObjectMap* members = if_object();
        if (members == nullptr || members->count(key) == 0) {
            return 0;
        }
        detach<ObjectMap>();
        return mutable_content<ObjectMap>().erase(key);
    }
    // Removes the element at the index, moving the later ones down, and returns 1; returns 0
    // when the index is past the end or this is not an Array. Only a removal detaches a shared
    // Array. Linear in the elements after it.
    std::size_t erase(std::size_t index) {
        const ArrayVector* elements = if_array();
        if (elements == nullptr || index >= elements->size()) {
            return 0;
        }
        detach<ArrayVector>();
        ArrayVector& owned = mutable_content<ArrayVector>();
        owned.erase(owned.begin() + static_cast<std::ptrdiff_t>(index));
        return 1;
    }

    // Appends the values of [first, last) in order, moved (they are left Null), as push_back
    // would one by one; makes this an Array first. The range must not hold this value. The
    // element storage grows at most once, to the exact size when this Array was empty. Linear.
    template <class ForwardIt>
    void push_back_moved(ForwardIt first, ForwardIt last) {
        make_array();
        detach<ArrayVector>();
        ArrayVector& elements = mutable_content<ArrayVector>();
        elements.insert(elements.end(), std::make_move_iterator(first),
                        std::make_move_iterator(last));
    }

private:
    static constexpr uint32_t kContainerMask = 0x70;

    union Payload {
        bool boolean;
        int64_t integer;
        double number;
        AbstractContainer* container;
    };

    bool holds_container() const noexcept { return (type_ & kContainerMask) != 0; }

    void clear_fields() noexcept {
        type_ = Null;
        payload_.integer = 0;
    }

    // Drops this value's reference; the last one deletes the container. The caller sets a new
    // type and payload right after.
    void release() noexcept {
        if (holds_container() && payload_.container != nullptr &&
            --payload_.container->count == 0) {
            delete payload_.container;
        }
    }

    // Replaces the content with a new container that this value alone refers to. The new
    // container is made before the old one goes, so arguments that live in it stay valid.
    void adopt(Type type, AbstractContainer* fresh) noexcept {
        release();
        type_ = type;
        payload_.container = fresh;
    }

    template <class T>
    const T& content(Type expected) const noexcept {
        assert(type_ == expected);
        (void)expected;
        return static_cast<const Container<T>*>(payload_.container)->data;
    }

    // The Null that get() gives for what is not there; it holds no container, so threads may
    // share it.
    static const Value& null_value() noexcept {
        static const Value null;
        return null;
    }

    template <class T>
    const T* if_content(Type expected) const noexcept {
        return type_ == expected ? &static_cast<const Container<T>*>(payload_.container)->data
                                 : nullptr;
    }

    // "an Integer", "a String", ...: the type found, for the texts of AccessError.
    std::string a_type() const {
        const char* name = type_name(type_);
        const bool vowel = name[0] == 'I' || name[0] == 'O' || name[0] == 'A';
        return (vowel ? "an " : "a ") + std::string(name);
    }

    template <class T>
    T& mutable_content() noexcept {
        return static_cast<Container<T>*>(payload_.container)->data;
    }

    // Gives this value its own copy of a shared container. The copy is one level deep: nested
    // containers become shared by the old and the new content.
    template <class T>
    void detach() {
        auto* current = static_cast<Container<T>*>(payload_.container);
        if (current->count < 2) {
            return;
        }
        auto* copy = new Container<T>(current->data);
        --current->count;
        payload_.container = copy;
    }

    template <class T>
    void make_container(Type type) {
        if (type_ != type) {
            adopt(type, std::make_unique<Container<T>>().release());
        }
    }

    template <class Text>
    Value& assign_string(Text&& text) {
        if (type_ == String && payload_.container->count == 1) {
            mutable_content<std::string>() = std::forward<Text>(text);
        } else {  // constructed from the text: a copy gets exactly the room it needs
            adopt(String,
                  std::make_unique<Container<std::string>>(std::forward<Text>(text)).release());
        }
        return *this;
    }

    template <class Key, class Member>
    void insert_member(Key&& key, Member&& value) {
        if (&value == this) {
            return;
        }
        if (type_ != Object) {
            auto fresh = std::make_unique<Container<ObjectMap>>();
            fresh->data.emplace(std::forward<Key>(key), std::forward<Member>(value));
            adopt(Object, fresh.release());
            return;
        }
        detach<ObjectMap>();
        // One descent with the member already made, dropped again when the key is present (rare
        // in practice): a lookup followed by a hinted insertion compares three keys more.
        mutable_content<ObjectMap>().emplace(std::piecewise_construct,
                                             std::forward_as_tuple(std::forward<Key>(key)),
                                             std::forward_as_tuple(std::forward<Member>(value)));
    }

    template <class Element>
    void push_element(Element&& value) {
        if (&value == this) {
            return;
        }
        if (type_ != Array) {
            auto fresh = std::make_unique<Container<ArrayVector>>();
            fresh->data.push_back(std::forward<Element>(value));
            adopt(Array, fresh.release());
            return;
        }
        detach<ArrayVector>();
        mutable_content<ArrayVector>().push_back(std::forward<Element>(value));
    }

    Type type_ = Null;
    Payload payload_;
};

inline bool operator==(const Value& a, const Value& b) noexcept {
    if (a.type_ != b.type_) {
        return false;
    }
    switch (a.type_) {
        case Value::Null:
            return true;
        case Value::Boolean:
            return a.payload_.boolean == b.payload_.boolean;
        case Value::Integer:
            return a.payload_.integer == b.payload_.integer;
        case Value::Float:
            return a.payload_.number == b.payload_.number;
        default:
            break;
    }
    if (a.payload_.container == b.payload_.container) {
        return true;
    }
    switch (a.type_) {
        case Value::String:
            return a.as_string() == b.as_string();
        case Value::Object:
            return a.as_object() == b.as_object();
        case Value::Array:
            return a.as_array() == b.as_array();
        default:
            return false;
    }
}

inline void swap(Value& a, Value& b) noexcept {
    a.swap(b);
}

}  // namespace velum

#endif  // VELUM_VALUE_HPP
