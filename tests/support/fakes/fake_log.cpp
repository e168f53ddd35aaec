/*
 * Stamps calls from one shared counter so that Merged() can restore their order across logs.
 */
#include "support/fakes/fake_log.hpp"

#include <algorithm>

namespace {

uint64_t gNextStamp = 0;  // shared by every fake's log

}  // namespace

void FakeLog::add(std::string call) {
    entries_.emplace_back(gNextStamp++, std::move(call));
}

// The counter runs on, so later stamps still sort after those in other logs.
void FakeLog::clear() {
    entries_.clear();
}

std::vector<std::string> FakeLog::calls() const {
    return Merged({this});
}

std::vector<std::string> FakeLog::Merged(std::initializer_list<const FakeLog*> logs) {
    std::vector<std::pair<uint64_t, std::string>> all;
    for (const FakeLog* log : logs) {
        all.insert(all.end(), log->entries_.begin(), log->entries_.end());
    }
    // Pairs compare by stamp first: stamps 0 and 2 from one log and 1 from another come out as 0,
    // 1, 2.
    std::sort(all.begin(), all.end());
    std::vector<std::string> calls;
    calls.reserve(all.size());
    for (auto& entry : all) {
        calls.push_back(std::move(entry.second));
    }
    return calls;
}
