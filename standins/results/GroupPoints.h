// How many points the plug-in will load from the running stand-in simulator, asked over its socket: for the
// percentage of the host's progress bar.
#pragma once

#include "standins/simulator/Channel.h"
#include "support/Text.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// The lines of a reply after its "OK n" line; none for an error or no simulator.
inline std::vector<std::string> ReplyLines(const std::string& request) {
    const std::optional<std::string> reply = SendRequest(GetStandInPaths().socket, request);
    std::vector<std::string> lines;
    if (!reply || !reply->starts_with("OK ")) return lines;
    std::string_view rest = *reply;
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// The result groups the running simulator holds.
inline std::vector<std::string> StandInGroups() {
    return ReplyLines("Groups");
}

// The points of every group not among before: each vector with x values, and the x vector once more.
inline std::size_t NewGroupPoints(const std::vector<std::string>& before) {
    std::size_t total = 0;
    for (const std::string& group : StandInGroups()) {
        if (SameText(group, "global") ||
            std::any_of(before.begin(), before.end(),
                        [&](const std::string& old) { return SameText(old, group); }))
            continue;
        // "<x index>\t<has x>\t<physical type>\t<data type>\t<points>\t<name>"
        std::size_t largest = 0;
        for (const std::string& line : ReplyLines("Vectors " + group)) {
            std::vector<std::string_view> fields;
            std::string_view rest = line;
            for (std::size_t tab = rest.find('\t'); tab != std::string_view::npos && fields.size() < 5;
                 tab = rest.find('\t')) {
                fields.push_back(rest.substr(0, tab));
                rest.remove_prefix(tab + 1);
            }
            if (fields.size() < 5 || fields[1] != "1" || SameText(rest, "gnd")) continue;
            std::size_t points = 0;
            std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), points);
            total += points;
            largest = std::max(largest, points);
        }
        total += largest;
    }
    return total;
}

} // namespace corvane::standin
