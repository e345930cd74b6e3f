// The stand-in simulator's script language, as the extraction scripts use it: expressions, blocks and
// get_add_params.
#include "standins/simulator/ScriptInterpreter.h"
#include "standins/simulator/ScriptLanguage.h"
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace corvane::standin {
namespace {

// Fixture that evaluates single expressions against a fixed variable map and one host function,
// with no interpreter or files involved.
class StandInLanguage : public ::testing::Test {
protected:
    // A fresh context comes from Lookup on each call, so changes made to variables before the call
    // are seen; arrays come back as their items joined with ", ".
    std::string Text(std::string_view expression) {
        return EvaluateExpression(expression, Lookup()).AsText();
    }
    // Passes only when evaluation throws EScriptError with exactly this message; a result without
    // a throw adds a failure, and any other exception type escapes and fails the test.
    void ExpectError(std::string_view expression, std::string_view message) {
        SCOPED_TRACE(expression);
        try {
            Text(expression);
            ADD_FAILURE() << "no error";
        } catch (const EScriptError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // The first callback resolves variables by exact name from the map and returns nullopt for the
    // rest, which the language reports as "Unknown variable". The second answers only Echoed, and
    // its nullopt for every other name gives "Unknown function".
    LanguageContext Lookup() {
        return {[this](std::string_view name) -> std::optional<LanguageValue> {
                    const auto found = variables.find(std::string(name));
                    if (found == variables.end()) return std::nullopt;
                    return found->second;
                },
                [](std::string_view name, std::string_view arguments) -> std::optional<LanguageValue> {
                    // Echoed gets its argument text unparsed, so the brackets show exactly what
                    // the parser handed over, quotes and parentheses included.
                    if (name != "Echoed") return std::nullopt;
                    return LanguageValue::Text("<" + std::string(arguments) + ">");
                }};
    }
    // addParams has the shape of a get_add_params answer: the part, a ';', then name=value pairs.
    // found is 0, so !found gives 1.
    std::map<std::string, LanguageValue> variables{
        {"addParams", LanguageValue::Text("1N4148;IMAX=0.3, PMAX=0.5")},
        {"IMAX", LanguageValue::Number(0.1)},
        {"found", LanguageValue::Number(0)},
        {"type", LanguageValue::Text("subckt")},
    };
};

TEST_F(StandInLanguage, ExpressionsOfTheExtractionScripts) {
    // Parsing "1N4148;IMAX=0.3, PMAX=0.5" on '; =,' gives 1N4148, IMAX, 0.3, PMAX, 0.5, so item 2
    // is 0.3. Search ignores case ('pmax' finds index 3) and gives -1 when absent. The suffix m
    // scales by 1e-3 (10m is 0.01) and meg by 1e6, so 1meg/4 is 250000, printed as 2.5e+05.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"'IMAX=' & IMAX", "IMAX=0.1"},
        {"Parse((Parse(addParams,\"';'\"))[1],' =,')", "IMAX, 0.3, PMAX, 0.5"},
        {"Length(Parse(addParams, ';'))", "2"},
        {"Search(Parse(addParams, '; =,'), 'pmax')", "3"},
        {"Search(Parse(addParams, '; =,'), 'RS')", "-1"},
        {"Str((Parse(addParams, '; =,'))[2])", "0.3"},
        {"Val('5m')*2", "0.01"},
        {"addParams<>'' && addParams<>'none'", "1"},
        {"type='subckt'", "1"},
        {"!found", "1"},
        {"-1>-2 || 0", "1"},
        {"10m", "0.01"},
        {"1meg/4", "2.5e+05"},
        {"2+3*4-(1-2)", "15"},
        {"'a' < 'b'", "1"},
        {"'10' = 10", "1"},
        {"[1, 'x', 3][1]", "x"},
        {"Length(1-[])", "0"},
        {"Length('abc')", "1"}, // a single value is an array of one item
        {"'abc'[0]", "abc"},
        {"Echoed(a, (b) ')')[0] & '!'", "<a, (b) ')'>!"},
        {"\"'V7 V7_P 0 '\" & 5 & ' AC 1  0'\"", "V7 V7_P 0 5 AC 1  0"}, // a lone quote ends the line
    };
    for (const auto& [expression, expected] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(Text(expression), expected);
    }
}

// Results of an AC analysis are complex; a vector keeps its scale through arithmetic, for ref, integ and
// XFromY.
TEST_F(StandInLanguage, ResultVectorsComputeWithTheirScale) {
    // Magnitudes of (0,-2), (0,-4), (3,-4) are 2, 4, 5 over the scale 0, 1, 3. integ is
    // trapezoidal: 0, then (2+4)/2*1 = 3, then 3+(4+5)/2*2 = 12. Doubled, that is 0, 6, 24, and 15
    // is crossed between x=1 and x=3 at 1+(15-6)/(24-6)*2 = 2. i[0]*i[0] is (-2j)^2 = -4.
    LanguageValue current = LanguageValue::Array(
        {LanguageValue::Text("(0,-2)"), LanguageValue::Text("(0,-4)"), LanguageValue::Text("(3,-4)")});
    // The scale is attached before the value goes into the variables, so expressions on i see it.
    current.scale = std::make_shared<const LanguageValue>(
        LanguageValue::Array({LanguageValue::Number(0), LanguageValue::Number(1), LanguageValue::Number(3)}));
    variables["i"] = current;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"mag(i)", "2, 4, 5"},
        {"i[2]*2", "(6,-8)"},
        {"i[0]*i[0]", "-4"},
        {"mag(i[2]) > 4.5", "1"},
        {"ref(mag(i)/2)", "0, 1, 3"},
        {"integ(mag(i))", "0, 3, 12"},
        {"XFromY(integ(mag(i))*2, 15)", "2"},
        {"XFromY(mag(i), 4)", "1"},
        {"Length(ref(i))", "3"},
    };
    for (const auto& [expression, expected] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(Text(expression), expected);
    }
    // A literal array has no scale, and a single indexed item loses it. The magnitudes peak at 5,
    // so the level 6 is never reached.
    for (const auto& [expression, message] : {
             std::pair<std::string_view, std::string_view>{"integ([1, 2])",
                                                           "integ needs a result vector with a scale: 1, 2"},
             {"ref(i[0])", "ref needs a result vector with a scale: (0,-2)"},
             {"XFromY(mag(i), 6)", "XFromY: the vector never reaches 6"},
         }) {
        ExpectError(expression, message);
    }
}

TEST_F(StandInLanguage, ExpandsExpressionPartsOfEchoTexts) {
    // Each {...} part is evaluated and replaced. A '}' inside quoted text does not close a part,
    // and the sample output puts a plain space after each replaced part.
    EXPECT_EQ(ExpandExpressions("{'IMAX=' & IMAX} and {'}'} {type}", Lookup()), "IMAX=0.1 and } subckt");
    // A '{' without its closing brace is left in the text as it stands.
    EXPECT_EQ(ExpandExpressions("no part {open", Lookup()), "no part {open");
}

// Syntax and index errors quote the whole expression; type and name errors quote only the
// offending value or name.
TEST_F(StandInLanguage, ErrorsNameWhatIsWrong) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"GetOption('x')", "Unknown function: GetOption"},
        {"nothing + 1", "Unknown variable: nothing"},
        {"'a", "Unterminated text in expression: 'a"},
        {"(1", "Expected ')' in expression: (1"},
        {"type[1]", "Index out of range: type[1]"},
        {"Parse('a b', ' ')[5]", "Index out of range: Parse('a b', ' ')[5]"},
        {"'x' * 2", "Not a number: x"},
        {"1 ?", "Unexpected character '?' in expression: 1 ?"},
    };
    for (const auto& [expression, message] : cases) {
        ExpectError(expression, message);
    }
}

TEST_F(StandInLanguage, HostileInputIsRefusedOrLinear) {
    // Nesting 100,000 deep, in parentheses or in unary minuses, must end in a script error rather
    // than exhaust the stack.
    EXPECT_THROW(Text(std::string(100000, '(') + "1" + std::string(100000, ')')), EScriptError);
    EXPECT_THROW(Text(std::string(100000, '-') + "1"), EScriptError);
    // A get_add_params answer with 10,000 items.
    std::string answer = "PART;";
    // Names and values alternate after parsing, so P9999 lands at index 2*9999 = 19998; a linear
    // pass keeps this fast.
    for (int i = 0; i < 10000; ++i) answer += "P" + std::to_string(i) + "=" + std::to_string(i) + " ";
    variables["addParams"] = LanguageValue::Text(answer);
    EXPECT_EQ(Text("Search(Parse((Parse(addParams,';'))[1],' =,'), 'P9999')"), "19998");
}

// Fixture that runs whole script files through the interpreter with its core commands. Scripts
// report through Echo /append into out, and errors land in the message log.
class StandInBlocks : public ::testing::Test {
protected:
    // The output file's text after running the script lines; the message window's text in log.
    std::string Run(const std::string& script, std::string& log) {
        // Written in binary so the lines reach the interpreter with exactly the line endings
        // given.
        std::ofstream(scratch.File("s.cvscr"), std::ios::binary) << script;
        // Echo /append adds to the file, so an earlier Run's output is removed first.
        std::filesystem::remove(out);
        // Cleared so the log holds only this run's messages.
        messages.Clear();
        interpreter.RunFile(scratch.File("s.cvscr"));
        log = testing_support::ReadFileBytes(messages.LogPath());
        return testing_support::ReadFileBytes(out);
    }

    testing::ScratchDirectory scratch;
    MessageWindow messages{scratch.File("messages.log")};
    SimulationControl control;
    ScriptInterpreter interpreter{messages, control};
    std::string out = scratch.File("out.txt");
    std::string echo = "Echo /append \"" + out + "\" ";

    // The commands must be registered before any Run; without them every line is an unknown
    // command.
    void SetUp() override { RegisterCoreCommands(interpreter); }
};

// Trace: i=1 echoes 1, n=1; i=2 echoes two, n=3; i=3 echoes 3, n=6; at i=4, exit for leaves before
// the Let, so n stays 6 and i keeps 4. A for loop from 3 to 1 runs its body zero times.
TEST_F(StandInBlocks, IfElseAndForLoopsNest) {
    const std::string script = "Let n = 0\n"
                               "for i=1 to 4\n"
                               "if i=2 then\n" +
                               echo +
                               "two\n"
                               "else\n"
                               "if i>3 then\n"
                               "exit for\n"
                               "endif\n" +
                               echo +
                               "{i}\n"
                               "endif\n"
                               "Let n = n+i\n"
                               "next i\n" +
                               echo +
                               "n={n} i={i}\n"
                               "for j=3 to 1\n" +
                               echo +
                               "never\n"
                               "next j\n";
    std::string log;
    EXPECT_EQ(Run(script, log), "1\ntwo\n3\nn=6 i=4\n");
    EXPECT_EQ(log, "");
}

// Routines the stand-in lacks are logged and end the script, so an extraction waits for its end marker.
TEST_F(StandInBlocks, UnknownRoutinesAndBrokenBlocksEndTheScript) {
    // Errors name the script's path, so the expected log line is built from it.
    const std::string script = scratch.File("s.cvscr");
    // Each case echoes x first, and an error stops the script before any later line. An unclosed
    // if whose condition holds logs nothing, while an unclosed false one logs Missing endif.
    const std::pair<std::string, std::string> cases[] = {
        {echo + "x\nZoomGraph\n" + echo + "y\n", "line 2: Unknown command: ZoomGraph"},
        {echo + "x\nLet d = GetWindowSize('x')<>'FALSE'\n", "line 2: Unknown function: GetWindowSize"},
        {echo + "x\nif 1 then\n", ""},
        {echo + "x\nif 0 then\n", "line 2: Missing endif"},
        {echo + "x\nnext i\n", "line 2: next without for"},
        {echo + "x\nget_add_params device\n", "line 2: Expected get_add_params part type @result"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        std::string log;
        EXPECT_EQ(Run(text, log), "x\n");
        // An empty expected error means the log must stay empty.
        EXPECT_EQ(log, error.empty() ? "" : "Error in " + script + " " + error + "\n");
    }
}

// What the extraction scripts compute with: comments after ";**", items of arrays, texts in double quotes
// that hold expressions, arithmetic on vectors, and the installation's procedures.
TEST_F(StandInBlocks, ExtractionScriptsComputeWithArraysAndProcedures) {
    // Item 1 of the three made by MakeString is never set, so the shown netlist has a blank second
    // line. Registering the same user function twice must not be an error. Expected values:
    // Maximum of 1m, 3 and -5 is 3, mag(-2) is 2, and ln(exp(1.5)) is 1.5.
    const std::string script = "HourGlass\n"
                               "Set /temp NoStopOnUnknownParam\n"
                               "Let debug = GetOption('QuellinExtractDebug')<>'FALSE'\n"
                               "Let polarity=-1 ;** 1=nmos -1=pmos\n"
                               "Let netlist = MakeString(3)\n"
                               "Let netlist[0]=\"'* comment'\"\n"
                               "Let dci1 = 10m\n"
                               "Let netlist[2]=\"'.param dci1=' & dci1 & ' pol=' & polarity\"\n"
                               "show /force /plain /file " +
                               scratch.File("netlist.net") +
                               " netlist\n"
                               "Let q = UnitVec(4)*0\n"
                               "Let q[3] = 2*PI\n" +
                               echo +
                               "{debug} {q} {Maximum([1m, 3, -5])} {mag(-2)} {ln(exp(1.5))}\n"
                               "RegisterUserFunction MapNodes extract_map_nodes 2 2\n"
                               "RegisterUserFunction MapNodes extract_map_nodes 2 2\n" +
                               echo +
                               "{MapNodes('D G S', '3,1,2')}\n"
                               "HourGlass /clear\n";
    std::string log;
    const std::string lines = Run(script, log);
    // The log is printed only on failure, to show which line stopped the script.
    EXPECT_EQ(lines, "0 0, 0, 0, 6.28318530717959 3 2 1.5\nS D G\n") << log;
    EXPECT_EQ(testing_support::ReadFileBytes(scratch.File("netlist.net")),
              "* comment\n\n.param dci1=0.01 pol=-1\n");
}

// Check of the data: 3.05-0.5*0.1-2.5 = 0.5, and 4/2*0.5^2 = 0.5 A. Likewise 1 V gives 2 A and 2 V
// gives 8 A. Each current also carries the 10 V / 1 Meg = 1e-5 A leakage. The second call, with
// two points, must fail with error 1 and a message.
TEST_F(StandInBlocks, ExtractKpVtoRsFitsTheSquareLaw) {
    // Id = KP/2*(Vgs - Id*RS - VTO)^2 with KP=4, VTO=2.5, RS=0.1; the leakage 10 V / 1 Meg is in the currents
    const std::string script = "Let id = [0.50001, 2.00001, 8.00001]\n"
                               "Let vgs = [3.05, 3.7, 5.3]\n"
                               "extract_kp_vto_rs id 10 vgs 1meg @VTO @KP @RS @error @errMsg\n" +
                               echo + "{VTO}\n" + echo + "{KP}\n" + echo + "{RS}\n" + echo + "{error}\n" +
                               "Let two = [1, 2]\n"
                               "extract_kp_vto_rs two 10 two 1meg @VTO @KP @RS @error @errMsg\n" +
                               echo + "{error} {errMsg}\n";
    std::string log;
    std::istringstream lines(Run(script, log));
    // error starts at 1, so a line that fails to parse cannot pass as a fit without error.
    double vto = 0, kp = 0, rs = 0, error = 1;
    lines >> vto >> kp >> rs >> error;
    EXPECT_NEAR(vto, 2.5, 1e-9) << log;
    EXPECT_NEAR(kp, 4, 1e-9);
    EXPECT_NEAR(rs, 0.1, 1e-9);
    EXPECT_EQ(error, 0);
    std::string rest;
    // The last echoed line holds the error flag and the message; the rest of it is read after
    // skipping whitespace.
    std::getline(lines >> std::ws, rest);
    EXPECT_EQ(rest, "1 Could not extract DC parameters, no square-law fit of the transfer characteristic");
}

// The test program is no installation with a parts table: every part is unknown.
TEST_F(StandInBlocks, GetAddParamsAnswersNoneForAnUnknownPart) {
    // With no parts table, get_add_params sets the variable to none and logs nothing.
    std::string log;
    EXPECT_EQ(Run("Let device = '1N4148'\nget_add_params device 'D' @answer\n" + echo + "{answer}\n", log),
              "none\n");
    EXPECT_EQ(log, "");
}

} // namespace
} // namespace corvane::standin
