/*
 * Answers who a process runs as and what its environment holds by parsing the text files under
 * /proc/PID. Both lookups read one file whole into a string and pick through it with string views,
 * so a view is good only while that string lives. A file that cannot be opened or a missing field
 * comes out as nullopt, never as a default id.
 */
#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>

#include "stopwell/process_owner.hpp"

namespace {

std::optional<std::string> ReadProcFile(pid_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Read until the end rather than by size, since files under /proc report a size of 0.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

// The numbers of a status line's value ("0\t0\t0\t0" or "4 24 27"), in order.
template <typename Id>
std::vector<Id> ParseIds(std::string_view text) {
    std::vector<Id> ids;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        if (*at == ' ' || *at == '\t') {
            ++at;
            continue;
        }
        Id id{};
        const auto [next, error] = std::from_chars(at, end, id);
        // The first thing that is no number, or does not fit Id, ends the list; what came before
        // is kept, so callers check the count.
        if (error != std::errc()) {
            break;
        }
        ids.push_back(id);
        at = next;
    }
    return ids;
}

// The value of the status line that starts with `key` ("Uid:"), without the key.
std::optional<std::string_view> StatusField(std::string_view status, std::string_view key) {
    size_t start = 0;
    while (start < status.size()) {
        size_t end = status.find('\n', start);
        if (end == std::string_view::npos) {
            end = status.size();
        }
        const std::string_view line = status.substr(start, end - start);
        // Matching only at the start of a line keeps the key from being found inside another
        // line's value, such as the process name.
        if (line.substr(0, key.size()) == key) {
            return line.substr(key.size());
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessOwner> ReadProcessOwner(pid_t pid) {
    const std::optional<std::string> status = ReadProcFile(pid, "status");
    if (!status) {
        return std::nullopt;
    }
    const auto uids = StatusField(*status, "Uid:");
    const auto gids = StatusField(*status, "Gid:");
    const auto groups = StatusField(*status, "Groups:");
    // The groups line must be there but may be empty: a process without supplementary groups gets
    // an empty list.
    if (!uids || !gids || !groups) {
        return std::nullopt;
    }
    // Real, effective, saved and file-system ids, in that order.
    const std::vector<uid_t> uidList = ParseIds<uid_t>(*uids);
    const std::vector<gid_t> gidList = ParseIds<gid_t>(*gids);
    if (uidList.size() < 2 || gidList.size() < 2) {
        return std::nullopt;
    }
    // Index 1 is the effective id: "Uid:\t1000\t0\t0\t0" gives uid 0.
    return ProcessOwner{uidList[1], gidList[1], ParseIds<gid_t>(*groups)};
}

std::optional<std::string> ReadProcessEnvironment(pid_t pid, const std::string& name) {
    const std::optional<std::string> environment = ReadProcFile(pid, "environ");
    if (!environment) {
        return std::nullopt;
    }
    // NUL-separated NAME=value entries.
    const std::string_view entries(*environment);
    size_t start = 0;
    while (start < entries.size()) {
        size_t end = entries.find('\0', start);
        if (end == std::string_view::npos) {
            end = entries.size();
        }
        const std::string_view entry = entries.substr(start, end - start);
        // The size test keeps entry[name.size()] in range, and the '=' turns away longer names:
        // for HOME, "HOMEDIR=/x" has 'D' at index 4. "HOME=" does match and gives an empty string,
        // not nullopt.
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
            entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}
