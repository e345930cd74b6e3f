// The expressions of the stand-in simulator's script language, as the extraction scripts use them.
#include "standins/simulator/ScriptInterpreter.h"
#include "standins/simulator/ScriptLanguage.h"

#include <gtest/gtest.h>

#include <map>

namespace corvane::standin {
namespace {

class StandInLanguage : public ::testing::Test {
protected:
    std::string Text(std::string_view expression) {
        return EvaluateExpression(expression, Lookup()).AsText();
    }
    VariableLookup Lookup() {
        return [this](std::string_view name) -> const LanguageValue* {
            const auto found = variables.find(std::string(name));
            return found == variables.end() ? nullptr : &found->second;
        };
    }
    std::map<std::string, LanguageValue> variables{
        {"addParams", LanguageValue::Text("1N4148;IMAX=0.3, PMAX=0.5")},
        {"IMAX", LanguageValue::Number(0.1)},
        {"found", LanguageValue::Number(0)},
        {"type", LanguageValue::Text("subckt")},
    };
};

TEST_F(StandInLanguage, ExpressionsOfTheExtractionScripts) {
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
        {"Length('abc')", "3"},
    };
    for (const auto& [expression, expected] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(Text(expression), expected);
    }
}

TEST_F(StandInLanguage, ExpandsExpressionPartsOfEchoTexts) {
    EXPECT_EQ(ExpandExpressions("{'IMAX=' & IMAX} and {'}'} {type}", Lookup()), "IMAX=0.1 and } subckt");
    EXPECT_EQ(ExpandExpressions("no part {open", Lookup()), "no part {open");
}

TEST_F(StandInLanguage, ErrorsNameWhatIsWrong) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"GetOption('x')", "Unknown function: GetOption"},
        {"nothing + 1", "Unknown variable nothing in expression: nothing + 1"},
        {"'a", "Unterminated text in expression: 'a"},
        {"(1", "Expected ')' in expression: (1"},
        {"type[0]", "Index of a value that is no array in expression: type[0]"},
        {"Parse('a b', ' ')[5]", "Index out of range in expression: Parse('a b', ' ')[5]"},
        {"'x' * 2", "Not a number: x"},
        {"1 ?", "Unexpected character '?' in expression: 1 ?"},
    };
    for (const auto& [expression, message] : cases) {
        SCOPED_TRACE(expression);
        try {
            Text(expression);
            ADD_FAILURE() << "no error";
        } catch (const EScriptError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST_F(StandInLanguage, HostileInputIsRefusedOrLinear) {
    EXPECT_THROW(Text(std::string(100000, '(') + "1" + std::string(100000, ')')), EScriptError);
    EXPECT_THROW(Text(std::string(100000, '-') + "1"), EScriptError);
    // A get_add_params answer with 10,000 items.
    std::string answer = "PART;";
    for (int i = 0; i < 10000; ++i) answer += "P" + std::to_string(i) + "=" + std::to_string(i) + " ";
    variables["addParams"] = LanguageValue::Text(answer);
    EXPECT_EQ(Text("Search(Parse((Parse(addParams,';'))[1],' =,'), 'P9999')"), "19998");
}

} // namespace
} // namespace corvane::standin
