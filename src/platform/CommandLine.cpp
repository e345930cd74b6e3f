/*
 * Converts between Windows command-line text and argument vectors. QuoteWindowsArgument and
 * SplitWindowsArguments apply the same backslash and quote rules in opposite directions.
 * BuildWindowsCommandLine joins a program name with arguments that are quoted only when they are
 * empty or hold a blank, tab, newline, vertical tab or quote.
 */
#include "platform/CommandLine.h"

namespace corvane::platform {
namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t';
}

std::string QuoteArgumentWhenNeeded(std::string_view argument) {
    // An empty argument is quoted too, as "", so it survives splitting as an empty argument
    // instead of vanishing.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    return QuoteWindowsArgument(argument);
}

} // namespace

std::string QuoteWindowsArgument(std::string_view argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only escape when a quote follows them.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + '"';
}

std::vector<std::string> SplitWindowsArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && IsSeparator(text[i])) ++i;
        if (i == text.size()) return arguments;
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !IsSeparator(text[i]))) {
            std::size_t backslashes = 0;
            while (i < text.size() && text[i] == '\\') ++backslashes, ++i;
            if (i < text.size() && text[i] == '"') {
                // Example: a\\"b c" gives a\b c, since the two backslashes yield one and the quote
                // opens a group.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // Backslashes not followed by a quote are literal; at the end of the text, or
                // before an unquoted separator, nothing more is taken and the argument ends.
                if (i < text.size() && (quoted || !IsSeparator(text[i]))) argument += text[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

std::string BuildWindowsCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line(program);
    if (line.find(' ') != std::string::npos) {
        // A name that already starts or ends with a quote keeps that quote instead of getting a
        // second one.
        if (line.front() != '"') line.insert(line.begin(), '"');
        if (line.size() == 1 || line.back() != '"') line += '"';
    }
    for (const std::string& argument : arguments) line += ' ' + QuoteArgumentWhenNeeded(argument);
    return line;
}

} // namespace corvane::platform
