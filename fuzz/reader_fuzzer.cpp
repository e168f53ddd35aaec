// The reader on arbitrary bytes, in every mode and with every option word. The general input path
// is held against this one by reader_paths_fuzzer, and what was read is written back by
// round_trip_fuzzer: each target keeps to a few runs per input, so that it runs fast enough to dig.
//
// Input: the first byte chooses the options (bits 0-1 the ParseOption word); the rest is the text
// read.
//
// Invariants, each checked on every input:
// - tree, validation, event, and tree-with-events runs agree on the result and the message;
// - a receiver gets well-nested events whose counts match, and the tree it could build from them
//   is the tree that the tree mode read; with an output it gets only key and end events, the
//   same as without one;
// - a receiver that cancels at its k-th event ends the run at once with the cancel message;
// - a number alone reads as the double that strtod gives, and ends where strtod ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reader_run.hpp"
#include "support/json/event_tree.hpp"
#include "velum/velum.hpp"
#include "violation.hpp"

using velum::Value;

namespace {

constexpr char kCancelMessage[] = "SAX handler cancels parsing.";

// Counts a run's key and end events. Beside an output the receiver may get no other event; alone
// it gets every event, and the others are let through.
class KeyAndEndEvents : public velum::AbstractParseHandler {
public:
    explicit KeyAndEndEvents(bool besideOutput) : besideOutput_(besideOutput) {}

    bool on_null() override { return Other("value event beside an output"); }
    bool on_boolean(const bool&) override { return Other("value event beside an output"); }
    bool on_integer(const int64_t&) override { return Other("value event beside an output"); }
    bool on_float(const double&) override { return Other("value event beside an output"); }
    bool on_string(const std::string&) override { return Other("value event beside an output"); }
    bool on_start_array() override { return Other("start event beside an output"); }
    bool on_start_object() override { return Other("start event beside an output"); }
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

    bool operator==(const KeyAndEndEvents& other) const {
        return keys == other.keys && arrays == other.arrays && objects == other.objects &&
               elements == other.elements && members == other.members;
    }

    std::size_t keys = 0, arrays = 0, objects = 0;
    uint64_t elements = 0, members = 0;

private:
    bool Other(const char* fault) const {
        if (besideOutput_) {
            Violation(fault);
        }
        return true;
    }

    bool besideOutput_;
};

// A Float read from a text that is one number (with whitespace around it) is the double that
// strtod gives for that number in the "C" locale, to the last bit and the sign of zero. strtod
// itself finds where the number ends: on the text of a JSON number it reads exactly that number,
// and what follows it is whitespace, a NUL byte, the end, or garbage the option lets through.
void CheckFloatConversion(const std::string& text, const Value& tree, uint32_t option) {
    if (tree.type() != Value::Float) {
        return;
    }
    const std::size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::size_t first = text.find_first_not_of(" \t\r\n", bom);
    Require(first != std::string::npos, "a Float read from whitespace");
    const char* number = text.c_str() + first;
    char* end = nullptr;
    const double expected = std::strtod(number, &end);
    const double read = tree.as_float();
    Require(end != number, "strtod finds no number where a Float was read");
    const std::size_t rest = text.find_first_not_of(" \t\r\n", end - text.c_str());
    Require((option & velum::ParseOption::kIgnoreTrailingGarbage) != 0 ||
                rest == std::string::npos || text[rest] == '\0',
            "strtod reads another number than the reader");
    Require(std::memcmp(&expected, &read, sizeof expected) == 0,
            "a number is read as another double than strtod gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint32_t option = data[0] & 0x3u;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* first = text.data();
    const char* last = first + text.size();

    Value tree;
    const ReaderRun treeRun = Read(&tree, nullptr, text.cbegin(), text.cend(), option);

    RequireSameRun(Read<const char*>(nullptr, nullptr, first, last, option), treeRun,
                   "validation and tree mode disagree");

    EventTree events;
    const ReaderRun eventRun = Read<const char*>(nullptr, &events, first, last, option);
    RequireSameRun(eventRun, treeRun, "event and tree mode disagree");
    Require(events.fault().empty(), events.fault().c_str());
    if (eventRun.ok) {
        Require(events.complete(), "a successful run sent no complete value");
        Require(events.root() == tree, "the events describe another tree");
    }

    // The key and end events beside an output are those of a run without one: a member dropped
    // as a duplicate key is read, and its containers announced, all the same.
    Value treeBeside;
    KeyAndEndEvents keys(true);
    RequireSameRun(Read<const char*>(&treeBeside, &keys, first, last, option), treeRun,
                   "tree with events and tree mode disagree");
    Require(treeBeside == tree, "a receiver beside the output changed the tree");
    if (treeRun.ok) {
        KeyAndEndEvents alone(false);
        Read<const char*>(nullptr, &alone, first, last, option);
        Require(keys == alone && keys.members == keys.keys,
                "end events beside the output differ from those of an event run");
    }

    if (events.events() > 0) {
        const std::size_t cancelAt = 1 + size % events.events();
        EventTree cancelling(cancelAt);
        const ReaderRun cancelRun = Read<const char*>(nullptr, &cancelling, first, last, option);
        Require(
            cancelling.cancelled() && cancelling.events() == cancelAt && cancelling.fault().empty(),
            "the run did not stop at the cancel");
        Require(!cancelRun.ok && cancelRun.error == kCancelMessage,
                "a cancelled run without the cancel message");
    }

    if (treeRun.ok) {
        CheckFloatConversion(text, tree, option);
    }
    return 0;
}
