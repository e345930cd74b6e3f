// Text, line, internal-name and parameter-item helpers shared by the converters.
#include "netlist/NetlistUtils.h"

#include <algorithm>

namespace corvane {

namespace {

// Tokens split at tab, blank, parentheses, comma and "=", so "V(out)" peeks as "V" and "R1(a,b)"
// gives R1, a and b one at a time.
bool IsTokenSeparator(char c) {
    return c == '\t' || c == ' ' || c == '(' || c == ')' || c == ',' || c == '=';
}

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// Every byte of code 32 or less is dropped from both ends, CR and NUL included; bytes from 128 up,
// as in UTF-8, stay because of the unsigned cast. Example: "\t+ R=1\r" gives "+ R=1".
std::string_view TrimControls(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    return text;
}

// Only a to z shift, so bytes outside ASCII pass through unchanged and no locale is involved.
char UpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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

// The sizes are compared first, then each pair of bytes after upper-folding both: "Rload" and
// "RLOAD" match, "R1" and "R10" do not.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return UpperChar(x) == UpperChar(y); });
}

// The size check comes before substr, so a short text gives false instead of a throw; an empty
// prefix always matches.
bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

// An empty part is found in any text, including an empty one.
bool ContainsText(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    // Candidates are found by a search for the first character in either case; only they are compared.
    const char first[] = {UpperChar(part.front()), LowerChar(part.front())};
    // A part that begins with a digit or sign searches for one byte: "1k" gives "1", while "v("
    // gives "Vv".
    const std::string_view firsts(first, first[0] == first[1] ? 1 : 2);
    for (std::size_t at = text.find_first_of(firsts); at != std::string_view::npos;
         at = text.find_first_of(firsts, at + 1))
        if (StartsWithText(text.substr(at), part)) return true;
    return false;
}

// Matches are replaced left to right without overlap, and the search resumes after each match, so
// text put in by to is never searched again. Example: "aaa" with "aa" to "b" gives "ba".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    return result.append(text.substr(start));
}

// Everything from the first ";" goes, even inside a value; text without ";" is left as it is.
void StripComment(std::string& text) {
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.erase(semicolon);
}

// The result is a view into text, valid only while text lives unchanged; text made only of
// separators gives an empty view.
std::string_view PeekToken(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsTokenSeparator(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !IsTokenSeparator(text[end])) ++end;
    return text.substr(start, end - start);
}

// Leading separators before the token are erased along with it. Example with alsoCommas: "W=10u,
// L=1u" gives "W" and leaves "10u, L=1u"; without it, "W=10u" leaves "=10u", whose "=" the next
// PeekToken skips anyway.
std::string ExtractToken(std::string& text, bool alsoCommas) {
    const std::string_view token = PeekToken(text);
    std::string result(token);
    // The token is a view into text, so its offset is the difference of the two data pointers.
    std::size_t pos = static_cast<std::size_t>(token.data() - text.data()) + token.size();
    while (pos < text.size() &&
           (IsBlankOrTab(text[pos]) || (alsoCommas && (text[pos] == ',' || text[pos] == '='))))
        ++pos;
    text.erase(0, pos);
    return result;
}

// The first line is never folded. A "+" line is judged on its text before ";", so its comment is
// dropped, and it is appended to the line kept last, whatever that line holds. Example: "R1 a b"
// then "+ 1k ; load" gives "R1 a b 1k".
void JoinContinuationLines(TLineList& lines) {
    TLineList joined;
    joined.reserve(lines.size());
    for (std::string& line : lines) {
        if (!joined.empty()) {
            const std::string_view text = TrimControls(std::string_view(line).substr(0, line.find(';')));
            if (!text.empty() && text.front() == '+') {
                joined.back() += ' ';
                joined.back() += TrimControls(text.substr(1));
                continue;
            }
        }
        joined.push_back(std::move(line));
    }
    lines = std::move(joined);
}

// Each "!" of owner becomes "$": owner "X1!M2" and node "d" give the prefix, then "X1$M2$d".
std::string MakeInternalNodeName(std::string_view owner, std::string_view node) {
    std::string name(kInternalNodePrefix);
    for (char c : owner) name += c == '!' ? '$' : c;
    name += '$';
    name += node;
    return name;
}

// The net is the text after the last "$", so "d" for the name above; a name without the prefix is
// returned whole.
std::string GetInternalNodeNet(std::string_view node) {
    if (!node.starts_with(kInternalNodePrefix)) return std::string(node);
    return std::string(node.substr(node.rfind('$') + 1));
}

// For the name above the owner is "X1$M2"; the "!" separators are not restored.
std::string GetInternalNodeOwner(std::string_view node) {
    if (!node.starts_with(kInternalNodePrefix)) return std::string(node);
    // The prefix ends with "$", so a name without an owner part gives an empty owner.
    const std::size_t last = node.rfind('$');
    return last < kInternalNodePrefix.size()
               ? std::string()
               : std::string(node.substr(kInternalNodePrefix.size(), last - kInternalNodePrefix.size()));
}

// A present item is swapped with the token at position, moving that token to the item's old index;
// an out-of-range position leaves it where it is. Otherwise "name=defaultValue" is inserted, at
// the end for a position past it.
void PlaceParameter(TSpiceCard& list, std::string_view name, int position, std::string_view defaultValue) {
    const int index = list.IndexOfName(name);
    if (index >= 0) {
        if (position >= 0 && position < list.Count()) list.Exchange(index, position);
        return;
    }
    // A card shorter than the position gets the item at its end rather than failing the conversion.
    list.Insert(std::min(position, list.Count()), std::string(name) + "=" + std::string(defaultValue));
}

// Only a number or brace expression at position is named in place: "C1 a b 10p" with position 3
// becomes "C1 a b C=10p". Any other token there, such as "IC=0", gets "name=defaultValue" inserted
// before it.
void NamePositionalParameter(TSpiceCard& list, std::string_view name, int position,
                             std::string_view defaultValue) {
    if (position >= 0 && position < list.Count() && IsSpiceValue(list.GetToken(position))) {
        list.SetToken(position, std::string(name) + "=" + list.GetToken(position));
        return;
    }
    // As in PlaceParameter, a position beyond the end appends.
    list.Insert(std::min(position, list.Count()), std::string(name) + "=" + std::string(defaultValue));
}

// Nothing changes unless both names are present; each item keeps its own name as written and takes
// the other's value: "L=1u W=2u" becomes "L=2u W=1u".
void SwapParameterValues(TSpiceCard& list, std::string_view name1, std::string_view name2) {
    const int first = list.IndexOfName(name1);
    const int second = list.IndexOfName(name2);
    if (first < 0 || second < 0) return;
    // Both values are read before either write, so the second write still sees the first item's
    // old value.
    const std::string firstValue = list.ValueFromIndex(first);
    const std::string secondValue = list.ValueFromIndex(second);
    list.SetToken(first, list.NameFromIndex(first) + "=" + secondValue);
    list.SetToken(second, list.NameFromIndex(second) + "=" + firstValue);
}

void RemoveParameter(TSpiceCard& list, std::string_view name) {
    list.Delete(list.IndexOfName(name));
}

} // namespace corvane
