// The reader's two input paths held against each other on arbitrary bytes: contiguous input (read
// through pointers, numbers converted where they stand) and any other forward iterator (one byte
// at a time, numbers copied as they are read).
//
// Input: the first byte chooses the options (bits 0-1 the ParseOption word); the rest is the text
// read, the same input as reader_fuzzer's.
//
// Invariants, each checked on every input:
// - in the tree mode both paths give the same result, message and tree;
// - in the event mode both paths give the same result and message, and send the same events, well
//   nested and with matching counts;
// - a receiver called directly, with keys and strings as views, is sent the same events as one
//   called through the virtual base.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reader_run.hpp"
#include "support/json/event_tree.hpp"
#include "support/json/tree_checks.hpp"
#include "velum/velum.hpp"
#include "violation.hpp"

using velum::Value;

namespace {

// Hands every event on to an EventTree, keys and strings taken as views: the reader's direct path.
struct ViewsTo final : velum::StaticParseHandler {
    EventTree& tree;

    bool on_null() { return tree.on_null(); }
    bool on_boolean(bool flag) { return tree.on_boolean(flag); }
    bool on_integer(int64_t number) { return tree.on_integer(number); }
    bool on_float(double number) { return tree.on_float(number); }
    bool on_string(std::string_view text) { return tree.on_string(std::string(text)); }
    bool on_start_array() { return tree.on_start_array(); }
    bool on_end_array(uint64_t count) { return tree.on_end_array(count); }
    bool on_start_object() { return tree.on_start_object(); }
    bool on_key(std::string_view key) { return tree.on_key(std::string(key)); }
    bool on_end_object(uint64_t count) { return tree.on_end_object(count); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint32_t option = data[0] & 0x3u;
    const char* first = reinterpret_cast<const char*>(data + 1);
    const char* last = reinterpret_cast<const char*>(data + size);

    Value tree;
    const ReaderRun treeRun = Read(&tree, nullptr, first, last, option);
    Value generalTree;
    RequireSameRun(Read(&generalTree, nullptr, ForwardBytes(first), ForwardBytes(last), option),
                   treeRun, "the general and the contiguous path disagree");
    Require(generalTree == tree, "the general and the contiguous path read different trees");

    EventTree events;
    RequireSameRun(Read(nullptr, &events, first, last, option), treeRun,
                   "the contiguous path's events disagree with its tree mode");
    EventTree generalEvents;
    RequireSameRun(Read(nullptr, &generalEvents, ForwardBytes(first), ForwardBytes(last), option),
                   treeRun, "the general path's events disagree");
    Require(events.fault().empty(), events.fault().c_str());
    Require(generalEvents.fault().empty(), generalEvents.fault().c_str());
    Require(generalEvents.events() == events.events() && generalEvents.root() == events.root(),
            "the general path sends other events");

    EventTree viewEvents;
    ViewsTo views{{}, viewEvents};
    RequireSameRun(ReadDirect(nullptr, &views, first, last, option), treeRun,
                   "the direct receiver's run disagrees");
    Require(viewEvents.events() == events.events() && viewEvents.root() == events.root(),
            "the direct receiver is sent other events");
    return 0;
}
