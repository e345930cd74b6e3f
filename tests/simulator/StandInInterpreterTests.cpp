#include "standins/simulator/ScriptInterpreter.h"
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane::standin {
namespace {

class InterpreterTest : public ::testing::Test {
protected:
    testing::ScratchDirectory scratch;
    MessageWindow messages{scratch.File("messages.log")};
    SimulationControl control;
    // Built from messages and control, which are declared before it so they already exist when it
    // is constructed.
    ScriptInterpreter interpreter{messages, control};
    std::string out = scratch.File("out.txt");

    void SetUp() override {
        RegisterCoreCommands(interpreter);
        // A function returning a three-item list, used for the indexing and list-printing cases.
        interpreter.AddFunction("ThreeItems", [](ScriptRun&, std::string_view) {
            return ScriptValue{{"a", "b", "c"}};
        });
    }

    void RunScript(const std::string& text) {
        std::ofstream(scratch.File("s.cvscr"), std::ios::binary) << text;
        interpreter.RunFile(scratch.File("s.cvscr"));
    }
};

// Braces expand variables, ignoring spaces inside them, and quotes are stripped from quoted
// values. A list prints as "a, b, c" and is indexed from 0, while a plain value indexed at 0 gives
// itself. Command names ignore case, and an unclosed brace is kept as text. Echo without /file
// writes to the log.
TEST_F(InterpreterTest, EchoWritesExpandedTextToFiles) {
    const std::string q = "\"" + out + "\"";
    const struct {
        std::string script;
        std::string output;
        std::string log;
    } cases[] = {
        {"Echo /file " + q + " Script Started !!\r\n", "Script Started !!\n", ""},
        {"Echo /file " + q + " one\r\nEcho /append " + q + " two\r\n", "one\ntwo\n", ""},
        {"Let v = hello world\r\n  Echo /file   " + q + " [{v}] [{ v }]\r\n", "[hello world] [hello world]\n",
         ""},
        {"Let v = 'quoted text'\r\nLet w = v\r\nEcho /file " + q + " {w}\r\n", "quoted text\n", ""},
        {"Let v = ThreeItems()\r\nEcho /file " + q + " {v[0]}{v[2]} {v}\r\n", "ac a, b, c\n", ""},
        {"Let v = x\r\nEcho /file " + q + " {v[0]}\r\n", "x\n", ""},
        {"echo /FILE " + q + " case\r\nLET v = 1\r\n", "case\n", ""},
        {"Echo /file " + q + " unclosed {brace\r\n", "unclosed {brace\n", ""},
        {"Echo to the window\r\n", "", "to the window\n"},
    };
    for (const auto& c : cases) {
        // Removed so no case sees the output of the one before.
        std::filesystem::remove(out);
        messages.Clear();
        RunScript(c.script);
        EXPECT_EQ(testing_support::ReadFileBytes(out), c.output) << c.script;
        EXPECT_EQ(testing_support::ReadFileBytes(messages.LogPath()), c.log) << c.script;
    }
}

TEST_F(InterpreterTest, AnErrorIsLoggedAndEndsTheScript) {
    const std::string q = "\"" + out + "\"";
    const std::string script = scratch.File("s.cvscr");
    const struct {
        std::string script;
        std::string log;
    } cases[] = {
        {"Echo /file " + q + " x\r\nRun \"a.net\"\r\nEcho /append " + q + " y\r\n",
         "Error in " + script + " line 2: Unknown command: Run\n"},
        {"Echo /file " + q + " x\r\nEcho /append " + q + " {missing}\r\n",
         "Error in " + script + " line 2: Unknown variable: missing\n"},
        {"Echo /file " + q + " x\r\nLet v = ThreeItems()\r\nEcho /append " + q + " {v[3]}\r\n",
         "Error in " + script + " line 3: Index out of range: v[3]\n"},
        {"Echo /file " + q + " x\r\nLet v = Nothing()\r\n",
         "Error in " + script + " line 2: Unknown function: Nothing\n"},
        {"Echo /file " + q + " x\r\nEcho /file no-quotes\r\n",
         "Error in " + script + " line 2: Expected a quoted file name\n"},
        {"Echo /file " + q + " x\r\nLet nothing\r\n",
         "Error in " + script + " line 2: Expected name = expression\n"},
    };
    for (const auto& c : cases) {
        messages.Clear();
        RunScript(c.script);
        EXPECT_EQ(testing_support::ReadFileBytes(out), "x\n") << c.script;
        EXPECT_EQ(testing_support::ReadFileBytes(messages.LogPath()), c.log) << c.script;
    }
}

// An endless loop held the simulator for ever, and a text doubled on every turn until the memory ran out:
// both now end the script with an error naming the line that passed the bound.
TEST_F(InterpreterTest, TheBoundsEndAnEndlessOrGrowingScript) {
    interpreter.SetLimits({.maxLines = 50, .maxTextSize = 100});
    const std::string script = scratch.File("s.cvscr");
    const struct {
        std::string script;
        std::string log;
    } cases[] = {
        {"while 1 = 1\r\nLet i = 1\r\nendwhile\r\n",
         "Error in " + script + " line 3: Script stopped after 50 lines\n"},
        {"for i=1 to 1e300\r\nnext i\r\n", "Error in " + script + " line 2: Script stopped after 50 lines\n"},
        {"Let a = 'xxxxxxxxxx'\r\nwhile a <> ''\r\nLet a = a & a\r\nendwhile\r\n",
         "Error in " + script + " line 3: Text longer than 100 bytes\n"},
        {"Let a = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'\r\nLet b = [a, a, a]\r\n",
         "Error in " + script + " line 2: Text longer than 100 bytes\n"},
        {"Let a = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'\r\nEcho {a}{a}{a}\r\n",
         "Error in " + script + " line 2: Text longer than 100 bytes\n"},
        {"Let a = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'\r\nEcho {a}{a}\r\n",
         std::string(88, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        messages.Clear();
        RunScript(c.script);
        EXPECT_EQ(testing_support::ReadFileBytes(messages.LogPath()), c.log) << c.script;
    }
}

// ClearMessageWindow drops the earlier message, so only the text echoed after it remains.
TEST_F(InterpreterTest, ClearMessageWindowEmptiesTheLog) {
    messages.Add("old message");
    RunScript("ClearMessageWindow\r\nEcho new message\r\n");
    EXPECT_EQ(testing_support::ReadFileBytes(messages.LogPath()), "new message\n");
}

// Adding "echo" throws because the core Echo already exists, so registration ignores case. A new
// command receives its arguments as raw text ("1 2") and can set variables that later lines
// expand.
TEST_F(InterpreterTest, ACommandIsRegisteredOnce) {
    EXPECT_THROW(interpreter.AddCommand("echo", [](ScriptRun&, std::string_view) {}), std::logic_error);
    interpreter.AddCommand("Sum", [](ScriptRun& run, std::string_view arguments) {
        run.SetVariable("sum", {{std::string(arguments) + "!"}});
    });
    RunScript("Sum 1 2\r\nEcho /file \"" + out + "\" {sum}\r\n");
    EXPECT_EQ(testing_support::ReadFileBytes(out), "1 2!\n");
}

} // namespace
} // namespace corvane::standin
