/*
 * Rebuilds a value tree from parse events and checks that they fit together. A handler first
 * passes step(), which counts the event and may cancel; then add() places a scalar, open() pushes
 * a frame on the stack, and close() pops it and adds the finished container to the one around it.
 * A container thus reaches its parent, or the root, only once it is closed. A broken rule is noted
 * without stopping the run.
 */
#include "support/json/event_tree.hpp"

#include <utility>

using velum::Value;

namespace {

template <class T>
Value Scalar(const T& content) {
    Value value;
    value = content;
    return value;
}

}  // namespace

bool EventTree::on_null() {
    // The && keeps the cancelling event out of the tree: it is counted, but add() is not reached.
    return step() && add(Value());
}
bool EventTree::on_boolean(const bool& flag) {
    return step() && add(Scalar(flag));
}
bool EventTree::on_integer(const int64_t& number) {
    return step() && add(Scalar(number));
}
bool EventTree::on_float(const double& number) {
    return step() && add(Scalar(number));
}
bool EventTree::on_string(const std::string& text) {
    return step() && add(Scalar(text));
}
bool EventTree::on_start_array() {
    return step() && open(false);
}
bool EventTree::on_end_array(const uint64_t& count) {
    return step() && close(false, count);
}
bool EventTree::on_start_object() {
    return step() && open(true);
}
bool EventTree::on_end_object(const uint64_t& count) {
    return step() && close(true, count);
}

bool EventTree::on_key(const std::string& key) {
    if (!step()) {
        return false;
    }
    if (stack_.empty() || !stack_.back().object || stack_.back().keyPending) {
        return broken("a key outside an object, or two keys in a row");
    }
    Open& top = stack_.back();
    top.key = key;
    top.keyPending = true;
    return true;
}

// Counts the event, and cancels at the chosen one. Every step checks its own rule before it
// builds, so building on after a fault is safe; fault() keeps the first.
bool EventTree::step() {
    if (cancelled_) {
        broken("an event after the receiver cancelled");
    }
    ++events_;
    // The count is at least 1 by now, so a `cancelAt_` of 0 never matches. With 3, the third event
    // alone returns false.
    if (events_ == cancelAt_) {
        cancelled_ = true;
        return false;
    }
    return true;
}

bool EventTree::add(Value value) {
    if (complete_) {
        return broken("an event after the top-level value");
    }
    // Closed containers arrive here too, so [1,2] makes three values.
    ++values_;
    if (stack_.empty()) {
        root_ = std::move(value);
        complete_ = true;
        return true;
    }
    Open& top = stack_.back();
    // Counts members sent, not kept: {"a":1,"a":2} must end with a count of 2 though one member
    // remains.
    ++top.count;
    if (!top.object) {
        top.container.push_back(value);
        return true;
    }
    if (!top.keyPending) {
        return broken("a member value without its key");
    }
    top.container.insert(top.key, value);  // the first of duplicate keys wins, as in a tree
    top.keyPending = false;
    return true;
}

bool EventTree::open(bool object) {
    if (complete_) {
        return broken("an event after the top-level value");
    }
    // The pending key stays set while the nested container is open; add() uses and clears it when
    // close() hands the container over.
    if (!stack_.empty() && stack_.back().object && !stack_.back().keyPending) {
        return broken("a member value without its key");
    }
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

bool EventTree::close(bool object, uint64_t count) {
    if (stack_.empty() || stack_.back().object != object) {
        return broken("an end event that closes nothing open");
    }
    if (stack_.back().keyPending) {
        return broken("an object ends after a key without its value");
    }
    if (stack_.back().count != count) {
        return broken("an end event with a wrong count");
    }
    // The frame is popped before add(), which must find the enclosing container on top, or an
    // empty stack for the root.
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    return add(std::move(done));
}

bool EventTree::broken(const char* rule) {
    if (fault_.empty()) {
        fault_ = rule;
    }
    // True travels back through the handler to the reader, where false would cancel the run.
    return true;
}
