/*
 * Implements the text helpers, which fold only ASCII letters so other bytes compare unchanged. The
 * case-blind helpers all build on UpperChar and SameText from the header.
 */
#include "support/Text.h"

#include <algorithm>

namespace corvane {

// The bytes removed include NUL, tab, CR, LF and blank; bytes of 128 and above survive through the
// unsigned cast.
std::string_view TrimControls(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    return text;
}

// Plain loops: find_first_of tests each character against the whole set, and this runs on every line.
std::string_view FirstWord(std::string_view line) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto start = std::find_if_not(line.begin(), line.end(), isBlank);
    // An empty or all-blank line gives an empty view. Other control characters count as part of
    // the word.
    return std::string_view(start, std::find_if(start, line.end(), isBlank));
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = UpperChar(c);
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = LowerChar(c);
    return result;
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
    // For example, EndsWithText("deck.CIR", ".cir") is true.
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view text, std::string_view part) {
    // A plain search with a case-blind comparison: a search for one of a set of characters tries each in
    // turn.
    const auto sameLetter = [](char a, char b) { return UpperChar(a) == UpperChar(b); };
    // An empty part matches at the start, so the result is true for any non-empty text but false
    // for empty text.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end();
}

std::string Concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts) text += part;
    return text;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start)).append(to);
        // The search resumes after the replaced text, so replacements are never rescanned. For
        // example, ReplaceAll("aaa", "aa", "b") gives "ba".
        start = at + from.size();
    }
    return result.append(text.substr(start));
}

} // namespace corvane
