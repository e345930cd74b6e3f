// A line's kind is its prefix, letter case ignored and leading blanks not skipped, as the host writes its
// decks.
#include "netlist/DeckLookups.h"

#include "support/ListError.h"
#include "support/Text.h"

namespace corvane {

namespace {

bool IsSubcktLine(std::string_view line) {
    return StartsWithText(line, ".SUBCKT");
}
bool IsEndsLine(std::string_view line) {
    return StartsWithText(line, ".ENDS");
}
bool IsModelLine(std::string_view line) {
    return StartsWithText(line, ".MODEL");
}

int Size(const TLineList& lines) {
    return static_cast<int>(lines.size());
}

bool ModelLineMatches(const std::string& line, std::string_view upperName) {
    const std::string model = UpperCase(PeekToken(std::string_view(line).substr(6)));
    return upperName == model || upperName == "CORVANE_" + model || upperName == "QUELLIN_" + model;
}

// Runs find on the body of the subcircuit enclosing index, or on the whole list at top level.
template <typename TFind> int FindInScope(const TLineList& lines, int index, TFind find) {
    int bodyStart = index;
    const std::unique_ptr<TLineList> body = GetEnclosingSubcktBody(lines, bodyStart);
    if (!body) return find(lines);
    const int found = find(*body);
    return found < 0 ? -1 : found + bodyStart;
}

} // namespace

int FindSubcktEnd(const TLineList& lines, int subcktIndex) {
    if (subcktIndex < 0) throw EListError(subcktIndex);
    int depth = 1;
    for (int i = subcktIndex + 1; i < Size(lines); ++i) {
        if (IsEndsLine(lines[i]))
            --depth;
        else if (IsSubcktLine(lines[i]))
            ++depth;
        if (depth == 0) return i;
    }
    return -1;
}

std::unique_ptr<TLineList> GetEnclosingSubcktBody(const TLineList& lines, int& index) {
    if (index < 0) return nullptr;
    if (index >= Size(lines)) throw EListError(index);
    int count = 0;
    for (int s = index; s >= 0; --s) {
        if (IsEndsLine(lines[s]))
            ++count;
        else if (IsSubcktLine(lines[s]) && --count < 0) {
            const int end = FindSubcktEnd(lines, s);
            auto body = std::make_unique<TLineList>();
            if (end >= 0) body->assign(lines.begin() + s + 1, lines.begin() + end);
            index = s + 1;
            return body;
        }
    }
    return nullptr;
}

int FindModelLine(const TLineList& lines, std::string_view name) {
    const std::string upperName = UpperCase(name);
    if (upperName.empty()) return -1;
    int depth = 0;
    for (int i = 0; i < Size(lines); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line.front() != '.') continue;
        if (depth > 0) {
            // Nested .SUBCKT lines are not counted: the first .ENDS returns to top level.
            if (IsEndsLine(line)) --depth;
        } else if (IsModelLine(line)) {
            if (ModelLineMatches(line, upperName)) return i;
        } else if (IsSubcktLine(line)) {
            depth = 1;
        }
    }
    return -1;
}

int FindDeviceLine(const TLineList& lines, std::string_view name) {
    if (name.empty()) return -1; // a blank line has an empty first token, but names no device
    int depth = 0;
    for (int i = 0; i < Size(lines); ++i) {
        if (depth == 0 && SameText(PeekToken(lines[i]), name)) return i;
        if (IsSubcktLine(lines[i])) ++depth;
        // A stray .ENDS at top level must not hide every later device.
        else if (IsEndsLine(lines[i]) && depth > 0)
            --depth;
    }
    return -1;
}

int FindModelInScope(const TLineList& lines, std::string_view name, int index) {
    return FindInScope(lines, index, [name](const TLineList& scope) { return FindModelLine(scope, name); });
}

int FindDeviceInScope(const TLineList& lines, std::string_view name, int index) {
    return FindInScope(lines, index, [name](const TLineList& scope) { return FindDeviceLine(scope, name); });
}

} // namespace corvane
