/*
 * Sorts a flat list of processes into families by their parent links, looked up by pid in hash
 * tables. SortFamily works out depths first and then goes from the shallowest process down, so one
 * pass settles who belongs; Tops and Below take its result apart. Links that lead out of the list
 * or round in a circle are tolerated.
 */
#include "stopwell/process_tree.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

using Children = std::unordered_map<pid_t, std::vector<size_t>>;  // parent to indexes in a list

Children ChildrenOf(const std::vector<ListedProcess>& processes) {
    Children children;
    for (size_t i = 0; i < processes.size(); ++i) {
        children[processes[i].parent].push_back(i);
    }
    return children;
}

// Each process's depth in its tree, counted from the processes whose parent is not listed.
// Parent links cannot loop in one picture, but a picture of a changing table could show a
// reused id as its own ancestor: the walk stops once it has seen every process.
std::vector<size_t> Depths(const std::vector<ListedProcess>& all) {
    std::unordered_map<pid_t, size_t> index;
    for (size_t i = 0; i < all.size(); ++i) {
        index.emplace(all[i].pid, i);
    }
    constexpr size_t kUnknown = static_cast<size_t>(-1);
    std::vector<size_t> depths(all.size(), kUnknown);
    std::vector<size_t> path;
    for (size_t i = 0; i < all.size(); ++i) {
        size_t at = i;
        // Climbs from i to a process of known depth, a root or, in a loop, one step more than
        // there are processes; path keeps the climb.
        while (depths[at] == kUnknown && path.size() <= all.size()) {
            path.push_back(at);
            const auto parent = index.find(all[at].parent);
            if (parent == index.end() || all[at].parent == all[at].pid) {
                break;
            }
            at = parent->second;
        }
        size_t depth = depths[at] == kUnknown ? 0 : depths[at] + 1;
        // Unwinds from the top: with 30 under 20 under 10, and 10's parent not listed, path 30,
        // 20, 10 gets depths 2, 1, 0.
        while (!path.empty()) {
            if (depths[path.back()] == kUnknown) {
                depths[path.back()] = depth++;
            } else {
                // Reached only when a loop put a process on the path twice; the depth it got first
                // stands.
                depth = depths[path.back()] + 1;
            }
            path.pop_back();
        }
    }
    return depths;
}

}  // namespace

ProcessFamily SortFamily(const std::vector<ListedProcess>& all, const std::vector<bool>& named,
                         bool withDescendants) {
    const std::vector<size_t> depths = Depths(all);
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&depths](size_t a, size_t b) { return depths[a] < depths[b]; });
    ProcessFamily family;
    std::unordered_set<pid_t> inFamily;
    for (const size_t i : order) {
        // `named` runs parallel to `all`. A process of the name lands here even when it runs below
        // a descendant, so no process is in both lists.
        if (named[i]) {
            family.named.push_back(all[i]);
            inFamily.insert(all[i].pid);
        } else if (withDescendants && inFamily.count(all[i].parent) != 0) {
            // Parents sort first, so a parent in the family is already known.
            family.descendants.push_back(all[i]);
            inFamily.insert(all[i].pid);
        }
    }
    return family;
}

std::vector<ListedProcess> Tops(const std::vector<ListedProcess>& named) {
    std::unordered_set<pid_t> pids;
    for (const ListedProcess& process : named) {
        pids.insert(process.pid);
    }
    std::vector<ListedProcess> tops;
    for (const ListedProcess& process : named) {
        // Only the direct parent counts: with 20 and 40 named and 30 of another name between them,
        // 40 is a top too.
        if (pids.count(process.parent) == 0) {
            tops.push_back(process);
        }
    }
    return tops;
}

std::vector<ListedProcess> Below(const ProcessFamily& family, pid_t top) {
    std::vector<ListedProcess> members = family.named;
    members.insert(members.end(), family.descendants.begin(), family.descendants.end());
    const Children children = ChildrenOf(members);
    std::vector<ListedProcess> below;
    // Holding top from the start keeps a loop of parents from listing it below itself.
    std::unordered_set<pid_t> seen{top};
    pid_t parent = top;
    // `below` is both result and queue: 20 adds 21 and 22, then 21 adds 23 behind them, so parents
    // stay ahead of children.
    for (size_t next = 0;; parent = below[next++].pid) {
        const auto found = children.find(parent);
        if (found != children.end()) {
            for (const size_t i : found->second) {
                if (seen.insert(members[i].pid).second) {
                    below.push_back(members[i]);
                }
            }
        }
        // Tested before the step reads below[next], so the queue is never read past its end, even
        // when top has no children.
        if (next == below.size()) {
            return below;
        }
    }
}
