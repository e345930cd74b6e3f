// corvane-convert run as a user runs it: exit statuses, message places, input encodings, help and bad input.
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Result of one run of the tool; Status stays -1 when the spawn fails or the process ends other
// than by exit, so a crash never passes as status 0.
struct TRun {
    int Status = -1;
    std::string Output;
    std::string Error;
};

// Write and Run share one scratch directory: Write puts inputs there and Run puts the tool's
// standard output and error there, so each Run replaces the previous run's files.
class ConvertTool : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = scratch_.Path() + "/" + name;
        // Binary mode keeps the bytes exactly, NUL bytes, CR and odd UTF-16 tails included, which
        // the encoding and NUL cases depend on.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs the tool with arguments; standard input from input (a path, or none for an empty input) and
    // standard output to output (a path, or none for a file of the test's own).
    TRun Run(std::vector<std::string> arguments, const std::string& input = "",
             const std::string& output = "") const {
        const std::string outputPath = output.empty() ? scratch_.Path() + "/stdout" : output;
        const std::string errorPath = scratch_.Path() + "/stderr";
        // A fresh empty file rather than the test's own standard input, so a run given no input
        // never waits on the terminal.
        const std::string inputPath = input.empty() ? Write("empty-input", "") : input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The tool's path becomes argv[0]; posix_spawn takes it as a path and does not search
        // PATH.
        arguments.insert(arguments.begin(), CORVANE_CONVERT);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        TRun run;
        pid_t child = 0;
        // Passing environ on lets a variable a test sets, such as the ScopedVariable in the
        // extraction case, reach the tool.
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        int status = 0;
        // Only a normal exit sets Status; a signal or a failed wait leaves -1.
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
        if (output.empty()) run.Output = testing_support::ReadFileBytes(outputPath);
        run.Error = testing_support::ReadFileBytes(errorPath);
        return run;
    }

    testing::ScratchDirectory scratch_;
};

// Serializes UTF-16 code units as bytes without adding a byte-order mark, so each case adds its
// own or leaves it out; u'R' (0x0052) little-endian gives 0x52 then 0x00.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST_F(ConvertTool, ReadsTheEncodingsOfRealDecks) {
    // Two bytes of comment marker plus 65534 letters make 65536 bytes, so the two-byte sequence
    // after it starts at offset 65536.
    const std::string longComment = "* " + std::string(65534, 'x'); // "é" straddles the first read
    // One byte shorter than longComment: 65535 bytes, so the line break that follows is the
    // 65536th byte.
    const std::string pieceLine = "* " + std::string(65533, 'x');
    // 32766 units make 65532 bytes; after the two-byte byte-order mark the surrogate pair takes
    // bytes 65534 to 65537, on both sides of offset 65536.
    const std::u16string pairComment =
        u"* " + std::u16string(32764, u'x'); // the pair straddles the first read
    struct Case {
        std::string Name;
        std::string Input;
        // Lines joined by a single LF with no break after the last; in the latin-1 case the text
        // after ';' is gone too.
        std::string Output; // with --lf
    };
    const Case cases[] = {
        {"utf-8 byte-order mark dropped", "\xEF\xBB\xBFR1 a b 1k\n", "R1 a b 1k"},
        {"utf-16 le", Utf16(u"\uFEFFR1 a b 1k\r\n* 1\u00B5\r\n", false), "R1 a b 1k\n* 1\xC2\xB5"},
        {"utf-16 be", Utf16(u"\uFEFFR1 a b 1k\n* \U0001F600\n", true), "R1 a b 1k\n* \xF0\x9F\x98\x80"},
        {"utf-16 pair across reads", Utf16(u"\uFEFF" + pairComment + u"\U0001F600\n", false),
         "* " + std::string(32764, 'x') + "\xF0\x9F\x98\x80"},
        {"utf-16 odd last byte", Utf16(u"\uFEFFR1 a b 1k\n", false) + "A", "R1 a b 1k\n\xEF\xBF\xBD"},
        {"latin-1 unchanged", "R1 a b 1k ; \xB5\n* \xE9t\xE9\n", "R1 a b 1k\n* \xE9t\xE9"},
        {"utf-8 across reads", longComment + "\xC3\xA9\nR1 a b 1k\n", longComment + "\xC3\xA9\nR1 a b 1k"},
        // The output is written 65536 bytes at a time: the CR of this line ends the first piece.
        {"line break across written pieces", pieceLine + "\nR1 a b 1k\n", pieceLine + "\nR1 a b 1k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Run({"deck", "--lf", Write("deck.cir", c.Input)});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Output, c.Output);
        EXPECT_EQ(run.Error, "");
    }
}

TEST_F(ConvertTool, RefusesInputWithNulBytes) {
    // The length is given because the literal holds NUL bytes, and without it the string would end
    // at the first one.
    const std::string elf("\x7F"
                          "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x3E\x00",
                          20);
    struct Case {
        std::string Name;
        std::string Input;
        std::size_t Offset;
    };
    // Each offset is where the first NUL sits: 1 for 'R' stored little-endian, 7 for the eighth
    // byte of elf, and 70000 just past the spaces, beyond the first 65536 bytes.
    const Case cases[] = {
        {"utf-16 without byte-order mark", Utf16(u"R1 a b 1k\n", false), 1},
        {"binary file", elf, 7},
        {"NUL after the first read", std::string(70000, ' ') + '\0', 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = Write("input.bin", c.Input);
        TRun run = Run({"deck", file});
        // Status 2 with an empty standard output: a refused input writes nothing, unlike a
        // conversion error.
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Output, "");
        EXPECT_EQ(run.Error,
                  file + " is not a text deck (NUL byte at offset " + std::to_string(c.Offset) + ")\n");
        // The same bytes through standard input report the same offset under the name <stdin>.
        run = Run({"deck"}, file);
        EXPECT_EQ(run.Error,
                  "<stdin> is not a text deck (NUL byte at offset " + std::to_string(c.Offset) + ")\n");
    }
}

TEST_F(ConvertTool, ErrorsExitWithOneAndStillWriteTheDeckWithThePlaceOfTheCard) {
    const std::string deck = "* jfets\nJ1 d g s jmod\nR1 d 0 1k\n.SUBCKT amp a b\nJ2 a b 0 jm\n.ENDS\n";
    const std::string file = Write("jfet.cir", deck);
    TRun run = Run({"deck", "--engine", "quellin", file});
    EXPECT_EQ(run.Status, 1);
    // The deck is still written despite the errors; status 1 reports them, not a missing output.
    EXPECT_NE(run.Output.find("R1 "), std::string::npos);
    // The device inside the subcircuit has no schematic object, so its message has no place.
    EXPECT_EQ(run.Error, file + ":2: [Error] Corvane: J1 - JFET device not supported by Quellin\n"
                                "[Error] Corvane: JFET device not supported by Quellin\n");
    // Read from standard input, J1 keeps its line number under the name <stdin>.
    run = Run({"deck", "--engine", "quellin"}, file);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Error.substr(0, run.Error.find('\n')),
              "<stdin>:2: [Error] Corvane: J1 - JFET device not supported by Quellin");
}

// The same refusals as lumora-host: only a regular file is read, and standard input may be a pipe.
TEST_F(ConvertTool, RefusesWhatIsNoDeckFile) {
    const std::string fifo = scratch_.Path() + "/deck.fifo";
    // Nothing ever opens this FIFO for writing, so opening it to read would block; the case ends
    // only if the tool refuses it by type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string File;
        std::string Message;
    };
    const Case cases[] = {
        {scratch_.Path(), scratch_.Path() + " is a directory, not a deck file\n"},
        {fifo, fifo + " is a FIFO, not a deck file\n"},
        {"/dev/zero", "/dev/zero is a device, not a deck file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const TRun run = Run({"deck", c.File});
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Output, "");
        EXPECT_EQ(run.Error, c.Message);
    }
    const TRun run = Run({"deck"}, "/dev/zero");
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Error, "<stdin> is a device, not a deck file\n");
}

TEST_F(ConvertTool, WarningsExitWithZero) {
    const std::string file = Write("pulse.cir", "* sources\nR1 a 0 1k\nV4 a 0 PULSE 0 5 0 1n 1n 5u 10u 90\n");
    const TRun run = Run({"deck", "--engine", "quellin", file});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Error, file + ":3: [Warning] Corvane: V4 - Phase of Pulse source ignored by Quellin\n");
}

// Messages about control, model and subcircuit cards start with the line of the card in the user's file,
// after comments and continued cards; those about cards inside a subcircuit definition have no place. Hints
// alone exit with 0.
TEST_F(ConvertTool, MessagesAboutCardsCarryThePlaceOfTheCard) {
    struct Case {
        std::string Name;
        std::string Deck;
        int Status;
        // The pairs are checked in order, since the expected text is compared whole with standard
        // error.
        std::vector<std::pair<int, std::string>> Messages; // line of the card (0: no place), message
    };
    const Case cases[] = {
        {"pop hint",
         "* pop deck\n* a comment\nV1 in 0 PULSE 0 1\n+ 0 1n 1n 5u 10u\n.PARAM TRIG_GATE=X5.!D_CYCLE\n"
         ".POP TRIG_GATE=x\n.AC DEC 10 1 1k\n",
         0,
         {{6, "[Hint] Corvane: Using X5.!D_CYCLE as POP analysis trigger"}}},
        {"models and analyses",
         "* models\n.MODEL SW1 SW(VT=1\n+ VH=0.1)\n.model jm njf\n.SUBCKT AMP a b\n.MODEL JM2 PMF\n.ENDS "
         "AMP\n"
         ".AC DEC 10 1 1k\n.tran 0 1u\n",
         1,
         {{4, "[Error] Corvane: JFET model not supported by Quellin"},
          {0, "[Error] Corvane: MESFET model not supported by Quellin"},
          {8, "[Error] Corvane: You must enable POP analysis to use AC analysis"},
          {9, "[Error] Corvane: Invalid .TRAN time step"}}},
        {"subcircuits and control block",
         "* subcircuits\n.SUBCKT IDEALTRANS a\n+ b\n.ENDS\nR1 a 0 1k\n.control\nrun\n.endc\n.SUBCKT OPEN a "
         "b\n",
         1,
         {{2, "[Error] Corvane: Transformer subcircuit IDEALTRANS needs 4 pins"},
          {6, "[Hint] Corvane: .control block dropped: Quellin does not run simulator commands"},
          {9, "[Error] Corvane: Subcircuit OPEN unterminated"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = Write("cards.cir", c.Deck);
        const TRun run = Run({"deck", "--engine", "quellin", file});
        std::string expected;
        for (const auto& [line, message] : c.Messages)
            expected += (line > 0 ? file + ":" + std::to_string(line) + ": " : "") + message + "\n";
        EXPECT_EQ(run.Error, expected);
        EXPECT_EQ(run.Status, c.Status);
    }
}

// Without an installation no model's parameters can be extracted: a warning at each model's card says what
// its conversion lacks, and the reason follows once, as an error, so the exit status is 1.
TEST_F(ConvertTool, AFailedExtractionWarnsAtEachModelAndGivesItsReasonOnce) {
    // Run passes environ on, so the tool inherits this value.
    const testing::ScopedVariable config("XDG_CONFIG_HOME", scratch_.Path()); // no installation registered
    const std::string file =
        Write("extraction.cir", "* extraction\nD1 a 0 DZ\n.MODEL DZ D(IS=1n\n+ BV=5.1)\n"
                                ".MODEL DPLAIN D IMAX=2\n.SUBCKT IRF d g s\n"
                                "M1 d g s s NM\n.MODEL NM NMOS\n.ENDS\n.MODEL NP PMOS\n");
    const TRun run = Run({"deck", "--engine", "quellin", file});
    // Warnings land on each model's card: DZ at 3 after D1 at 2, DPLAIN at 5, IRF at 6 for the NM
    // inside it, NP at 10; four warnings match "4 models".
    const std::string zener = "ZENER_DIODE is written without IS, N, RS, VZ, RZ, Ileak, Itest and PMAX";
    const std::string mosfet = "_SPICE is written without VGSNOM, IDMAX, RDSON, KP, VTO and 21 more";
    const std::string missing = ", which the simulation reports missing\n";
    EXPECT_EQ(
        run.Error,
        file + ":3: [Warning] Corvane: .MODEL DZ: Zener parameters not extracted; " + zener + missing + file +
            ":5: [Warning] Corvane: .MODEL DPLAIN: part limits not looked up; "
            "the converted model uses IMAX=2\n" +
            file + ":6: [Warning] Corvane: .SUBCKT IRF: MOSFET parameters not extracted; PWR_NMOS" + mosfet +
            missing + file + ":10: [Warning] Corvane: .MODEL NP: MOSFET parameters not extracted; PWR_PMOS" +
            mosfet + missing + "Error: Can't find valid Corvane installation (4 models)\n");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Output.find("Xx 1 2 ZENER_DIODE vars: \r\n"), std::string::npos) << run.Output;
}

TEST_F(ConvertTool, AFailedWriteIsAnOutputError) {
    // Writes to /dev/full fail with ENOSPC; the tool reports the system's message and exits with
    // 2.
    const TRun run = Run({"deck", Write("deck.cir", "R1 a b 1k\n")}, "", "/dev/full");
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Error, "cannot write output: No space left on device\n");
}

// The deck goes out in pieces while it is converted: a deck of many pieces, with a long run of blank lines
// and blank lines at its end, comes out whole; each message comes once; a failed write is an output error.
TEST_F(ConvertTool, ALargeDeckComesOutWholeWithEveryMessage) {
    std::string deck;
    std::string withJfets;
    std::string expected;
    // 20000 one-line cards; withJfets adds a JFET card where card is a multiple of 5000, so at 0,
    // 5000, 10000 and 15000, four in all.
    for (int card = 0; card < 20000; ++card) {
        const std::string line = "R" + std::to_string(card) + " a b 1k";
        deck += line + "\n";
        withJfets += line + "\n" + (card % 5000 == 0 ? "J" + std::to_string(card) + " d g s JMOD\n" : "");
        // The expected output joins lines with LF and has no trailing break, so a separator
        // precedes every line but the first.
        expected += (card > 0 ? "\n" : "") + line;
    }
    deck += std::string(100000, '\n') + "R20000 a b 1k\n \n\n";
    // 100001 line breaks: the one ending R19999 plus the 100000 blank lines; the trailing blank
    // and empty lines after R20000 are expected to vanish.
    expected += std::string(100001, '\n') + "R20000 a b 1k";
    const std::string path = Write("large.cir", deck);
    const TRun corvane = Run({"deck", "--lf", path});
    EXPECT_EQ(corvane.Status, 0);
    // EXPECT_TRUE with == avoids printing two large strings on failure; only their sizes are
    // shown.
    EXPECT_TRUE(corvane.Output == expected) << corvane.Output.size() << " bytes for " << expected.size();
    EXPECT_EQ(Run({"deck", path}, "", "/dev/full").Status, 2);

    const TRun quellin = Run({"deck", "--engine", "quellin", Write("jfets.cir", withJfets)});
    EXPECT_EQ(quellin.Status, 1);
    std::size_t messages = 0;
    // Counts each occurrence of JFET in standard error; four means one message per JFET card, none
    // repeated.
    for (std::size_t at = quellin.Error.find("JFET"); at != std::string::npos;
         at = quellin.Error.find("JFET", at + 1))
        ++messages;
    EXPECT_EQ(messages, 4u) << quellin.Error;
}

TEST_F(ConvertTool, HelpNamesSubCommandsEnginesOptionsAndExitStatuses) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"deck", "--help"}}) {
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Status, 0);
        for (const char* part :
             {"deck ", "model ", "--engine corvane|quellin", "(default corvane)", "--graphs on|off", "--lf",
              "Exit status: 0", "1 the conversion printed an error", "2 usage"})
            EXPECT_NE(run.Output.find(part), std::string::npos) << part;
    }
    // An unknown engine is a usage error: status 2, with the valid engines listed.
    const TRun run = Run({"deck", "--engine", "foo"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Error, "unknown engine: foo (valid engines: corvane, quellin)\n");
}

} // namespace
} // namespace corvane
