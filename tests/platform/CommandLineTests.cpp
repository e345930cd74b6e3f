/*
 * Checks the Windows command-line helpers of the platform layer. SplitWindowsArguments is held to
 * the runtime's splitting rules, BuildWindowsCommandLine to how it writes the program and its
 * arguments, and QuoteWindowsArgument to how it quotes one argument on its own. Two tests feed
 * built or quoted text back into the splitter, so building and splitting must keep the same
 * backslash and quote rules.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

// In these literals each doubled backslash is one real backslash. Backslashes matter only before a
// quote. Three backslashes and a quote give one backslash and a literal quote, so raw a\\\"b
// splits to a\"b. A doubled quote inside quotes gives one quote. An open quote runs to the end of
// the line. A pair of quotes is an empty argument, while blank-only text gives no arguments.
TEST(CommandLine, SplitsLikeTheWindowsRuntime) {
    const struct {
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"-launch Execute \"/tmp/my dir/script\"", {"-launch", "Execute", "/tmp/my dir/script"}},
        {"ab\"c d\"e f", {"abc de", "f"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    // The input text is printed with each failure, so a broken case can be found among the others.
    for (const auto& c : cases) EXPECT_EQ(SplitWindowsArguments(c.text), c.expected) << c.text;
}

// With no arguments the line is the program alone. A name with a blank gets quotes, a name already
// quoted is kept, and a name with only an opening quote gets its closing quote added.
TEST(CommandLine, QuotesTheProgramOnlyWhenItHoldsABlank) {
    const struct {
        std::string program;
        std::string expected;
    } cases[] = {
        {"C:\\Corvane\\bin\\cvcommand.exe", "C:\\Corvane\\bin\\cvcommand.exe"},
        {"C:\\Program Files\\Corvane\\bin\\cvcommand.exe",
         "\"C:\\Program Files\\Corvane\\bin\\cvcommand.exe\""},
        {"\"C:\\Program Files\\x.exe\"", "\"C:\\Program Files\\x.exe\""},
        {"\"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildWindowsCommandLine(c.program, {}), c.expected) << c.program;
}

// Each argument hits one rule: the empty one needs a quote pair, trailing backslashes must be
// doubled before a closing quote, a lone tab must be quoted, and leading backslashes stay as
// written. "prog" comes back first and is removed before the rest is compared.
TEST(CommandLine, ArgumentsComeBackUnchangedThroughBuildAndSplit) {
    const std::vector<std::string> arguments = {
        "plain",  "",  "two words", "quote\"inside", "trailing\\", "dir with\\", "\\\\server\\share",
        "a\\\"b", "\t"};
    const std::string line = BuildWindowsCommandLine("prog", arguments);
    std::vector<std::string> split = SplitWindowsArguments(line);
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split.front(), "prog");
    split.erase(split.begin());
    EXPECT_EQ(split, arguments) << line;
}

TEST(CommandLine, AQuotedArgumentKeepsItsBackslashesBeforeTheClosingQuote) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"C:\\Temp\\LumoraRunCorvane", "\"C:\\Temp\\LumoraRunCorvane\""},
        {"C:\\run\\", "\"C:\\run\\\\\""},
        {"C:\\my run\\\\", "\"C:\\my run\\\\\\\\\""},
        {"a\"b", "\"a\\\"b\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
        EXPECT_EQ(SplitWindowsArguments("-launch Execute " + QuoteWindowsArgument(c.argument)),
                  (std::vector<std::string>{"-launch", "Execute", c.argument}));
    }
}

} // namespace
} // namespace corvane::platform
