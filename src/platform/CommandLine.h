// Windows command-line text and argument vectors, converted both ways by the C runtime's rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// Blanks and tabs separate arguments, double quotes group; 2n backslashes before a quote give n and the quote
// groups, 2n+1 give n and a literal quote; "" inside a quoted part is a literal quote.
std::vector<std::string> SplitWindowsArguments(std::string_view text);

// The argument in double quotes, with the backslashes before a quote (the closing one included) doubled and
// quotes inside escaped, so that SplitWindowsArguments gives it back unchanged.
std::string QuoteWindowsArgument(std::string_view argument);

// Program name, put in double quotes when it holds a blank, then every argument quoted so that
// SplitWindowsArguments gives it back unchanged.
std::string BuildWindowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

} // namespace corvane::platform
