// The reader on arbitrary bytes, in every mode and with every option word.
//
// Input: the first byte chooses the options (bits 0-1 the ParseOption word, bits 2-4 the indent
// style and line break of the pretty layout written back); the rest is the text read.
//
// Invariants, each checked on every input:
// - tree, validation, event, and tree-with-events runs agree on the result and the message;
// - a receiver gets well-nested events whose counts match, and the tree it could build from them
//   is the tree that the tree mode read; with an output it gets only key and end events;
// - the general (one byte at a time) path reads exactly what the contiguous path reads;
// - a receiver that cancels at its k-th event ends the run at once with the cancel message;
// - a number alone reads as the double that strtod gives;
// - after a successful read, the tree written compact and pretty reads back equivalent, and
//   writing that again gives the same text; unless a Float is infinite, which the writer refuses
//   with its message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/json/tree_checks.hpp"
#include "velum/velum.hpp"
#include "violation.hpp"

using velum::Value;

namespace {

constexpr char kCancelMessage[] = "SAX handler cancels parsing.";
constexpr char kNanOrInfMessage[] = "Floating point is nan or inf.";

// Builds the tree that a receiver's events describe, checking that they nest and count
// correctly. Cancels the run at event number `cancelAt` (from 1), and aborts on any event after.
class EventTree : public velum::AbstractParseHandler {
public:
    explicit EventTree(std::size_t cancelAt = 0) : cancelAt_(cancelAt) {}

    bool on_null() override { return step() && scalar(Value()); }
    bool on_boolean(const bool& flag) override { return step() && scalar(Scalar(flag)); }
    bool on_integer(const int64_t& number) override { return step() && scalar(Scalar(number)); }
    bool on_float(const double& number) override { return step() && scalar(Scalar(number)); }
    bool on_string(const std::string& text) override { return step() && scalar(Scalar(text)); }
    bool on_start_array() override { return step() && open(false); }
    bool on_end_array(const uint64_t& count) override { return step() && close(false, count); }
    bool on_start_object() override { return step() && open(true); }
    bool on_key(const std::string& key) override {
        if (!step()) return false;
        Require(!stack_.empty() && stack_.back().object && !stack_.back().keyPending,
                "key outside an object");
        stack_.back().key = key;
        stack_.back().keyPending = true;
        ++stack_.back().count;
        return true;
    }
    bool on_end_object(const uint64_t& count) override { return step() && close(true, count); }

    std::size_t events() const { return events_; }
    bool cancelled() const { return cancelled_; }
    bool complete() const { return complete_; }
    const Value& root() const { return root_; }

private:
    struct Open {
        Value container;
        bool object = false;
        std::string key;
        bool keyPending = false;
        uint64_t count = 0;
    };

    template <class T>
    static Value Scalar(const T& content) {
        Value value;
        value = content;
        return value;
    }

    bool step() {
        Require(!cancelled_, "an event after the receiver cancelled");
        ++events_;
        if (events_ == cancelAt_) {
            cancelled_ = true;
            return false;
        }
        return true;
    }

    bool scalar(const Value& value) {
        Require(!complete_, "an event after the top-level value");
        if (stack_.empty()) {
            root_ = value;
            complete_ = true;
            return true;
        }
        Open& top = stack_.back();
        if (top.object) {
            Require(top.keyPending, "a member value without its key");
            top.container.insert(top.key, value);  // the first of duplicate keys wins, as in a tree
            top.keyPending = false;
        } else {
            top.container.push_back(value);
            ++top.count;
        }
        return true;
    }

    bool open(bool object) {
        Require(!complete_, "an event after the top-level value");
        Require(stack_.empty() || !stack_.back().object || stack_.back().keyPending,
                "a member value without its key");
        Open fresh;
        fresh.object = object;
        if (object) {
            fresh.container.make_object();
        } else {
            fresh.container.make_array();
        }
        stack_.push_back(std::move(fresh));
        return true;
    }

    bool close(bool object, uint64_t count) {
        Require(!stack_.empty() && stack_.back().object == object,
                "an end event that closes nothing open");
        Require(!stack_.back().keyPending, "an object ends after a key without its value");
        Require(stack_.back().count == count, "an end event with a wrong count");
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return scalar(done);
    }

    std::size_t cancelAt_;
    std::size_t events_ = 0;
    bool cancelled_ = false;
    bool complete_ = false;
    Value root_;
    std::vector<Open> stack_;
};

// With an output, the receiver may get only keys and end events.
class KeyAndEndEvents : public velum::AbstractParseHandler {
public:
    bool on_null() override { Violation("value event beside an output"); }
    bool on_boolean(const bool&) override { Violation("value event beside an output"); }
    bool on_integer(const int64_t&) override { Violation("value event beside an output"); }
    bool on_float(const double&) override { Violation("value event beside an output"); }
    bool on_string(const std::string&) override { Violation("value event beside an output"); }
    bool on_start_array() override { Violation("start event beside an output"); }
    bool on_start_object() override { Violation("start event beside an output"); }
    bool on_key(const std::string&) override {
        ++keys;
        return true;
    }
    bool on_end_array(const uint64_t& count) override {
        ++arrays;
        elements += count;
        return true;
    }
    bool on_end_object(const uint64_t& count) override {
        ++objects;
        members += count;
        return true;
    }

    std::size_t keys = 0, arrays = 0, objects = 0;
    uint64_t elements = 0, members = 0;
};

struct Run {
    bool ok = false;
    std::string error;
};

template <class It>
Run Read(Value* output, velum::AbstractParseHandler* handler, It begin, It end, uint32_t option) {
    Run run;
    velum::Parser parser;
    run.ok = parser.parse(output, handler, begin, end, velum::ParseOption(option), &run.error);
    Require(run.error == parser.lastError, "the error string differs from lastError");
    Require(run.ok == run.error.empty(), "a result that disagrees with its message");
    return run;
}

void RequireSameRun(const Run& a, const Run& b, const char* what) {
    Require(a.ok == b.ok && a.error == b.error, what);
}

// A Float read from a text that is one number (with whitespace around it) is the double that
// strtod gives for that number in the "C" locale, to the last bit and the sign of zero.
void CheckFloatConversion(const std::string& text, const Value& tree) {
    if (tree.type() != Value::Float) return;
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return;
    const std::size_t first = at;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > start;
    };
    // The number's own text: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    if (at < text.size() && text[at] == '-') ++at;
    if (!digits()) return;  // the Float is inside an array or object
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits();
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        digits();
    }
    const std::string number = text.substr(first, at - first);
    char* end = nullptr;
    const double expected = std::strtod(number.c_str(), &end);
    const double read = tree.as_float();
    Require(end == number.c_str() + number.size(), "strtod does not take the whole number");
    Require(std::memcmp(&expected, &read, sizeof expected) == 0,
            "a number is read as another double than strtod gives");
}

// Writes the tree with `layout`, reads it back strictly, and checks it against the tree.
void CheckRoundTrip(const Value& tree, uint32_t layout) {
    std::string text;
    std::string error = "untouched";
    const bool written =
        velum::Serializer().serialize(std::back_inserter(text), tree, layout, &error);
    if (!written) {
        Require(error == kNanOrInfMessage, "the writer failed with another message");
        Require(HoldsNonFinite(tree), "the writer failed on a tree without NaN or infinity");
        return;
    }
    Require(error == "untouched", "the writer changed the error string on success");
    Require(!HoldsNonFinite(tree), "the writer wrote an infinity");

    Value back;
    const Run reread = Read(&back, nullptr, text.cbegin(), text.cend(), 0);
    Require(reread.ok, "the writer's text does not read back");
    Require(EquivalentAfterRoundTrip(tree, back),
            "the tree read back differs from the tree written");

    std::string again;
    Require(velum::Serializer().serialize(std::back_inserter(again), back, layout, nullptr),
            "the tree read back cannot be written");
    Require(again == text, "writing the tree read back gives another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint32_t option = data[0] & 0x3u;
    const uint32_t prettyLayout = 0x80u | ((data[0] >> 2) & 0x7u);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* first = text.data();
    const char* last = first + text.size();

    Value tree;
    const Run treeRun = Read(&tree, nullptr, text.cbegin(), text.cend(), option);

    RequireSameRun(Read<const char*>(nullptr, nullptr, first, last, option), treeRun,
                   "validation and tree mode disagree");

    EventTree events;
    const Run eventRun = Read<const char*>(nullptr, &events, first, last, option);
    RequireSameRun(eventRun, treeRun, "event and tree mode disagree");
    if (eventRun.ok) {
        Require(events.complete(), "a successful run sent no complete value");
        Require(events.root() == tree, "the events describe another tree");
    }

    Value treeBeside;
    KeyAndEndEvents keys;
    RequireSameRun(Read<const char*>(&treeBeside, &keys, first, last, option), treeRun,
                   "tree with events and tree mode disagree");
    Require(treeBeside == tree, "a receiver beside the output changed the tree");
    if (treeRun.ok) {
        const ContainerCounts counts = CountContainers(tree);
        Require(keys.objects == counts.objects && keys.arrays == counts.arrays &&
                    keys.elements == counts.elements && keys.members == keys.keys,
                "end events beside the output do not match the tree");
    }

    Value generalTree;
    RequireSameRun(Read(&generalTree, nullptr, ForwardBytes(first), ForwardBytes(last), option),
                   treeRun, "the general and the contiguous path disagree");
    Require(generalTree == tree, "the general and the contiguous path read different trees");
    EventTree generalEvents;
    RequireSameRun(Read(nullptr, &generalEvents, ForwardBytes(first), ForwardBytes(last), option),
                   treeRun, "the general path's events disagree");
    Require(generalEvents.events() == events.events(),
            "the general path sends another number of events");

    if (events.events() > 0) {
        const std::size_t cancelAt = 1 + size % events.events();
        EventTree cancelling(cancelAt);
        const Run cancelRun = Read<const char*>(nullptr, &cancelling, first, last, option);
        Require(cancelling.cancelled() && cancelling.events() == cancelAt,
                "the run did not stop at the cancel");
        Require(!cancelRun.ok && cancelRun.error == kCancelMessage,
                "a cancelled run without the cancel message");
    }

    if (treeRun.ok) {
        CheckFloatConversion(text, tree);
        CheckRoundTrip(tree, 0);
        CheckRoundTrip(tree, prettyLayout);
    } else {
        // What a failed run leaves is still a sound tree: it can be written.
        std::string ignored;
        velum::Serializer().serialize(std::back_inserter(ignored), tree, prettyLayout, nullptr);
    }
    return 0;
}
