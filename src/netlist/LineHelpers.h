// Lines of a deck: tokens, comments and continuation lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A deck, model text or subcircuit body: ordered 8-bit lines, zero-based.
using TLineList = std::vector<std::string>;

// Cuts the text at its first ";".
void StripComment(std::string& text);
// Takes the first token off text; alsoCommas also drops "," and "=" after it.
std::string ExtractToken(std::string& text, bool alsoCommas);
// The token ExtractToken would take, without copying or changing text.
std::string_view PeekToken(std::string_view text);
// Folds "+" lines into their predecessors, in time linear in the list.
void JoinContinuationLines(TLineList& lines);
// The lines of text; line breaks may be CR LF, LF or a lone CR.
TLineList SplitLines(std::string_view text);

// Converted lines joined by CR LF, written into one text as they come instead of a string per line.
class TOutputText {
public:
    explicit TOutputText(std::size_t expectedSize = 0) { text_.reserve(expectedSize); }
    void WriteLine(std::string_view line);
    // The whole text, without trailing blanks, tabs and line breaks.
    std::string Finish();

private:
    std::string text_;
    bool first_ = true;
};

} // namespace corvane
