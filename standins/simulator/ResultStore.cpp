/*
 * Keeps the result groups as an ordered list of name and group pairs under one mutex, with
 * "global" always first, and answers the results library's text requests from them. Add names each
 * new group by its kind and a per-kind counter that is never reset, so deleting tran1 and then
 * adding another "tran" group gives tran2. Group and vector lookups ignore letter case and take
 * the first match in list order. The public methods take the lock themselves; Find, FindVector,
 * VectorsReply and DataReply expect the caller to hold it already.
 */
#include "standins/simulator/ResultStore.h"

#include "standins/simulator/ScriptInterpreter.h"

#include <algorithm>

namespace corvane::standin {
namespace {

// Each error reply is a single line; code 6 gives "ERROR 6\n".
std::string Error(int code) {
    return "ERROR " + std::to_string(code) + "\n";
}

// Names go on lines of the reply, so they must not break them.
std::string LineSafe(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

ResultStore::ResultStore() {
    // "global" goes in as element 0 and holds no vectors; DeleteAll and Delete both start at
    // begin() + 1, so it is never removed.
    groups_.emplace_back("global", ResultGroup{"global", {}});
}

std::string ResultStore::Add(ResultGroup group) {
    std::lock_guard guard(lock_);
    // The counter is raised before it is used, so the first "tran" group is tran1; counters_ is
    // never cleared, so numbers are not reused after DeleteAll.
    std::string name = group.kind + std::to_string(++counters_[group.kind]);
    groups_.emplace_back(name, std::move(group));
    return name;
}

void ResultStore::DeleteAll() {
    std::lock_guard guard(lock_);
    // Element 0 ("global") stays, and the counters stay too, so names made after this go on
    // counting.
    groups_.erase(groups_.begin() + 1, groups_.end());
}

bool ResultStore::Delete(std::string_view name) {
    std::lock_guard guard(lock_);
    // The search starts past "global", so asking to delete it finds nothing and gives false.
    const auto found = std::find_if(groups_.begin() + 1, groups_.end(),
                                    [&](const auto& group) { return EqualsNoCase(group.first, name); });
    if (found == groups_.end()) return false;
    groups_.erase(found);
    return true;
}

std::vector<std::string> ResultStore::GroupNames() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    for (const auto& group : groups_) names.push_back(group.first);
    return names;
}

bool ResultStore::HasGroup(std::string_view name) const {
    std::lock_guard guard(lock_);
    return Find(name) != nullptr;
}

std::optional<ResultVector> ResultStore::Vector(std::string_view groupName, std::string_view name) const {
    std::lock_guard guard(lock_);
    const ResultVector* vector = FindVector(groupName, name);
    if (!vector) return std::nullopt;
    return *vector;
}

std::optional<ResultVector> ResultStore::Scale(std::string_view groupName, std::string_view name) const {
    std::lock_guard guard(lock_);
    const ResultVector* vector = FindVector(groupName, name);
    const ResultGroup* group = Find(groupName);
    // A found vector means its group exists, so group is not null here; an xIndex of -1, or one at
    // or past the group's vector count, gives no scale.
    if (!vector || vector->xIndex < 0 || static_cast<std::size_t>(vector->xIndex) >= group->vectors.size())
        return std::nullopt;
    return group->vectors[static_cast<std::size_t>(vector->xIndex)];
}

const ResultVector* ResultStore::FindVector(std::string_view groupName, std::string_view name) const {
    const ResultGroup* group = Find(groupName);
    if (!group) return nullptr;
    for (const ResultVector& vector : group->vectors)
        if (EqualsNoCase(vector.name, name)) return &vector;
    return nullptr;
}

const ResultGroup* ResultStore::Find(std::string_view name) const {
    for (const auto& group : groups_)
        if (EqualsNoCase(group.first, name)) return &group.second;
    return nullptr;
}

std::string ResultStore::Answer(std::string_view request) const {
    // The command word runs up to the first blank, and without a blank the whole request is the
    // word; "Vectors tran1" gives word "Vectors" and argument "tran1".
    const std::size_t blank = request.find(' ');
    const std::string_view word = request.substr(0, blank);
    const std::string_view argument = blank == std::string_view::npos ? "" : request.substr(blank + 1);
    std::lock_guard guard(lock_);
    // Groups takes no argument, so "Groups x" falls through to the bad-command error.
    if (word == "Groups" && argument.empty()) {
        std::string reply = "OK " + std::to_string(groups_.size()) + "\n";
        for (const auto& group : groups_) reply += LineSafe(group.first) + "\n";
        return reply;
    }
    if (word == "Vectors") return VectorsReply(argument);
    if (word == "Data") return DataReply(argument);
    return Error(kErrorBadCommand);
}

std::string ResultStore::VectorsReply(std::string_view groupName) const {
    const ResultGroup* group = Find(groupName);
    if (!group) return Error(kErrorNoGroup);
    std::string reply = "OK " + std::to_string(group->vectors.size()) + "\n";
    for (std::size_t i = 0; i < group->vectors.size(); ++i) {
        const ResultVector& vector = group->vectors[i];
        // Each line holds, tab-separated: the x vector's index (or the vector's own index when it
        // has none), a 1/0 flag for having one, type, complex flag, points and name; a real
        // 100-point time vector at index 0 gives "0\t0\tPT_SECOND\t0\t100\ttime".
        const bool hasX = vector.xIndex >= 0;
        reply += std::to_string(hasX ? static_cast<std::size_t>(vector.xIndex) : i) + "\t" +
                 (hasX ? "1" : "0") + "\t" + vector.physicalType + "\t" + (vector.complex ? "1" : "0") +
                 "\t" + std::to_string(vector.Points()) + "\t" + LineSafe(vector.name) + "\n";
    }
    return reply;
}

std::string ResultStore::DataReply(std::string_view request) const {
    // Group and vector are split at the first tab, so the vector name is everything after it.
    const std::size_t tab = request.find('\t');
    if (tab == std::string_view::npos) return Error(kErrorBadCommand);
    const ResultGroup* group = Find(request.substr(0, tab));
    if (!group) return Error(kErrorNoGroup);
    const std::string_view vectorName = request.substr(tab + 1);
    const auto vector = std::find_if(group->vectors.begin(), group->vectors.end(),
                                     [&](const ResultVector& v) { return EqualsNoCase(v.name, vectorName); });
    if (vector == group->vectors.end()) return Error(kErrorNoVector);
    // After this header line the values follow as raw doubles in the host's byte layout; a complex
    // vector sends real and imaginary parts in turn, so 50 points give 100 doubles, 800 bytes.
    std::string reply = "OK " + std::to_string(vector->Points()) + " " + (vector->complex ? "1" : "0") + "\n";
    reply.append(reinterpret_cast<const char*>(vector->values.data()),
                 vector->values.size() * sizeof(double));
    return reply;
}

} // namespace corvane::standin
