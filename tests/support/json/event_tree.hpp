// A receiver that builds the tree a run's events describe, so that the event mode can be held
// against the tree mode by the velum tests and the reader fuzz target alike.
#ifndef STOPWELL_TESTS_SUPPORT_JSON_EVENT_TREE_HPP
#define STOPWELL_TESTS_SUPPORT_JSON_EVENT_TREE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velum/parser.hpp"
#include "velum/value.hpp"

// Builds the tree from the events and checks them on the way: they nest, a member value follows
// its key, an end event's count is the number of elements or members sent, nothing follows the
// top-level value or a cancel. The first broken rule is kept as fault(); the run itself goes on,
// so that a test sees the reader's own result too.
// Duplicate keys keep their first value, as in the tree mode.
class EventTree : public velum::AbstractParseHandler {
public:
    // Cancels the run at event number `cancelAt`, counted from 1; 0 never cancels.
    explicit EventTree(std::size_t cancelAt = 0) : cancelAt_(cancelAt) {}

    bool on_null() override;
    bool on_boolean(const bool& flag) override;
    bool on_integer(const int64_t& number) override;
    bool on_float(const double& number) override;
    bool on_string(const std::string& text) override;
    bool on_start_array() override;
    bool on_end_array(const uint64_t& count) override;
    bool on_start_object() override;
    bool on_key(const std::string& key) override;
    bool on_end_object(const uint64_t& count) override;

    // The events received, the cancelling one included.
    std::size_t events() const { return events_; }
    // The values completed: every scalar and every closed array or object.
    std::size_t values() const { return values_; }
    bool cancelled() const { return cancelled_; }
    // Whether a whole top-level value arrived.
    bool complete() const { return complete_; }
    const velum::Value& root() const { return root_; }
    // The first rule the events broke; empty while they are sound.
    const std::string& fault() const { return fault_; }

private:
    struct Open {
        velum::Value container;
        bool object = false;
        std::string key;
        bool keyPending = false;
        uint64_t count = 0;
    };

    bool step();
    bool add(velum::Value value);
    bool open(bool object);
    bool close(bool object, uint64_t count);
    bool broken(const char* rule);

    std::size_t cancelAt_;
    std::size_t events_ = 0;
    std::size_t values_ = 0;
    bool cancelled_ = false;
    bool complete_ = false;
    velum::Value root_;
    std::vector<Open> stack_;
    std::string fault_;
};

#endif  // STOPWELL_TESTS_SUPPORT_JSON_EVENT_TREE_HPP
