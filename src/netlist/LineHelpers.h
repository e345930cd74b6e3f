// Lines of a deck: tokens, comments and continuation lines.
#pragma once

#include "netlist/SpiceCard.h"

#include <cstddef>
#include <functional>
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
// True for a line that holds no card: blank, or only a "*" or ";" comment.
bool IsCommentOrBlankLine(std::string_view line);
// True for the .MODEL card of a numerical device (NUMD, NBJT, NUMOS): each "+" line after it is a sub-card
// of the model of its own (mesh, domain, doping...), not a part of one long card.
bool IsNumericalModelLine(std::string_view line);

// What becomes of the "+" lines of a numerical device model.
enum class TSubcards { Joined, Kept };

// Folds "+" lines into the card before them, in time linear in the list. Comment and blank lines between a
// card and its "+" lines stay where they are and do not end the card. With TSubcards::Kept the "+" lines of
// a numerical device model stay lines of their own.
void JoinContinuationLines(TLineList& lines, TSubcards subcards = TSubcards::Joined);
// As JoinContinuationLines, but every line keeps its place: a "+" line folded into its card is left empty,
// so a line's index still tells where it stood in the deck.
void JoinContinuationLinesInPlace(TLineList& lines, TSubcards subcards = TSubcards::Joined);
// The lines of text; line breaks may be CR LF, LF or a lone CR.
TLineList SplitLines(std::string_view text);

// Receives converted text a piece at a time, in order.
using TTextSink = std::function<void(std::string_view piece)>;

inline constexpr std::string_view kCrLf = "\r\n";

// Converted lines joined by CR LF, written into one text as they come instead of a string per line.
class TOutputText {
public:
    explicit TOutputText(std::size_t expectedSize = 0) { text_.reserve(expectedSize); }
    // Hands the text to sink in pieces as it grows, so it never has to be held whole; a program that writes
    // the text to a file may ask for another line break there instead of replacing each one afterwards.
    explicit TOutputText(TTextSink sink, std::string_view lineBreak = kCrLf)
        : sink_(std::move(sink)), lineBreak_(lineBreak) {
        text_.reserve(2 * kPieceSize);
    }
    void WriteLine(std::string_view line);
    // The card's tokens joined by single blanks as one line.
    void WriteTokens(const TSpiceCard& card);
    // The whole text, without trailing blanks, tabs and line breaks; with a sink, the rest of the text is
    // handed over and the result is empty.
    std::string Finish();

private:
    static constexpr std::size_t kPieceSize = 1 << 16;
    void StartLine();
    void PassPiece();
    std::string text_;
    TTextSink sink_;
    std::string_view lineBreak_ = kCrLf;
    bool first_ = true;
    // With a sink: text_ begins with this many blanks, tabs and line breaks, held back since the end of the
    // text drops them.
    std::size_t heldBlanks_ = 0;
};

// The same text written into 16-bit text: lines are collected as 8-bit text and moved over in pieces, so the
// whole converted text never exists in both forms at once.
class TWideOutputText {
public:
    // target is cleared; it holds the text after Finish.
    TWideOutputText(std::u16string& target, std::size_t expectedSize);
    void WriteLine(std::string_view line);
    void WriteTokens(const TSpiceCard& card);
    // Moves the rest over and cuts trailing blanks, tabs and line breaks from the whole text.
    void Finish();

private:
    static constexpr std::size_t kPieceSize = 1 << 16;
    void EndLine();
    void Flush();
    std::u16string& target_;
    std::string pending_;
};

// The card's tokens as one line of output (TOutputText or TWideOutputText), copied whole when the card still
// holds its line as parsed.
template <typename TOutput> void WriteCard(TOutput& output, const TSpiceCard& card) {
    if (const std::optional<std::string_view> line = card.LineAsParsed())
        output.WriteLine(*line);
    else
        output.WriteTokens(card);
}

} // namespace corvane
