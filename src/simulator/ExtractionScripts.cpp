/*
 * Builds the simulator scripts that fit Zener diode and power MOSFET model parameters or read
 * additional device parameters, and runs them through extraction sessions. Each WriteScriptBody
 * emits lines that fill a netlist string array, write it to netlist.net, simulate it, derive
 * parameters from the results and echo NAME=value lines to OutputFile; ReadResults joins those
 * lines into Results. CheckModelText refuses text that would be put inside script quotes, and
 * TScriptFile::Quote refuses bad paths. TExtractionSession caches the installation check and
 * gathers failures so each distinct message is shown once.
 */
#include "simulator/ExtractionScripts.h"

#include "host/Messages.h"
#include "netlist/LineHelpers.h"
#include "platform/Files.h"
#include "support/Text.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>

namespace corvane {
namespace {

// Every runner built by the TExtractModelParameterScriptRunner constructor uses this name, so they
// all share the same script, marker and default output paths under TEMP.
constexpr char kScriptName[] = "LumoraExtractModelParams";

// One netlist entry: its index in the script's netlist array and the text stored there as a
// literal.
struct TNetlistLine {
    int Index;
    std::string_view Text;
};

void AddLines(TScriptFile& script, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) script.Add(std::string(line));
}

// Lines of the test netlist whose text the script takes as it stands.
void AddNetlistLines(TScriptFile& script, std::initializer_list<TNetlistLine> lines) {
    // For example, {2, "I2 0 drain1 {dci1} AC 1  0"} gives Let netlist[2]="'I2 0 drain1 {dci1} AC
    // 1  0'". The braces stay in the text for the simulator, so the text itself must hold no
    // single or double quote.
    for (const TNetlistLine& line : lines)
        script.Add("Let netlist[" + std::to_string(line.Index) + "]=\"'" + std::string(line.Text) + "'\"");
}

// The plausibility check of a fitted diode at the end of a successful run, and the failure of the run.
void AddDiodeFitCheck(TScriptFile& script, std::string_view debugEcho) {
    // Relies on the "if GetLastError()='Ok' then" opened by WriteDeviceUnderTest: it puts the fit
    // test inside that block, then adds the else branch for a failed simulation and the closing
    // endif. The fit fails when V1 is below 0.1 or above 3, or when V2 is below 0.3.
    AddLines(script, {"if V1<0.1 || V2<0.3 || v1>3 then", "Let error = 1", "if debug then", debugEcho,
                      "endif", "Let errMsg = 'Cannot find reverse diode parameters, curve fit failed'",
                      "endif", "else", "Let error = 1",
                      "Let errMsg = 'Cannot find reverse diode parameters, simulation failed'", "endif"});
}

// Test runs add result groups to the simulator; the MOSFET script removes its own.
void AddGroupRemoval(TScriptFile& script) {
    // Deletes the newest group only when it is not the group recorded as currentGroup at the
    // script's start.
    AddLines(script, {"Let grp = (groups())[0]", "if grp<>currentGroup then", "DelGroup {grp}", "endif"});
}

// The result lines: the first one starts the output file, the others are appended.
void AddOutputLines(TScriptFile& script, const std::string& output,
                    std::initializer_list<std::string_view> items) {
    // For example, items {"{'IS=' & IS}", "{'N=' & N}"} give an Echo /file line for IS, which
    // starts the output, and an Echo /append line for N. An empty list adds nothing.
    bool first = true;
    for (const std::string_view item : items) {
        script.Add((first ? "Echo /file   " : "Echo /append ") + output + " " + std::string(item));
        first = false;
    }
}

void AddErrorOutput(TScriptFile& script, const std::string& output) {
    // Uses /file, so after a failure the output holds only this line, which ReadResults reports
    // when its error test matches.
    script.Add("Echo /file   " + output + " {'Error: ' & errMsg}");
}

} // namespace

// ModelLines is only borrowed and is read again when the script is written; a null pointer means
// no model lines.
TExtractModelParameterScriptRunner::TExtractModelParameterScriptRunner(
    std::string device, std::string deviceType, const std::vector<std::string>* modelLines)
    : TCorvaneScriptRunner(kScriptName, ""), Device(std::move(device)), DeviceType(std::move(deviceType)),
      ModelLines(modelLines) {}

// Every text tested here ends up between quotes in the script. A quote would end the literal early
// and a line break would start a new script line, so either one refuses the extraction with
// kInvalidModelText before anything runs.
bool TExtractModelParameterScriptRunner::CheckModelText() {
    std::vector<std::string_view> texts = QuotedTexts();
    if (ModelLines) texts.insert(texts.end(), ModelLines->begin(), ModelLines->end());
    // A plain test per character: a search for one of a set of characters tries each in turn.
    const auto refused = [](char c) { return c == '\'' || c == '"' || c == '\r' || c == '\n'; };
    for (const std::string_view text : texts) {
        if (std::any_of(text.begin(), text.end(), refused)) {
            ErrorText = kInvalidModelText + Device;
            return false;
        }
    }
    return true;
}

// The quoted texts of the base runner; the MOSFET runner adds PinMapping.
std::vector<std::string_view> TExtractModelParameterScriptRunner::QuotedTexts() const {
    return {Device, DeviceType};
}

std::vector<std::string_view> TExtractMOSFETScriptRunner::QuotedTexts() const {
    return {Device, DeviceType, PinMapping};
}

int TExtractModelParameterScriptRunner::ModelLineCount() const {
    return ModelLines ? static_cast<int>(ModelLines->size()) : 0;
}

bool TExtractModelParameterScriptRunner::ReadResults() {
    // Cleared first, so a failure never leaves an earlier run's parameters behind.
    Results.clear();
    if (!platform::FileExists(OutputFile)) {
        ErrorText = kNoExtractionResults + Device;
        return false;
    }
    bool ok = true;
    {
        std::ifstream file(platform::Utf8Path(OutputFile), std::ios::binary);
        // For example, the lines "IS=1e-14\r\n" and "N=1.2\r\n" give Results "IS=1e-14 N=1.2". An
        // error line stops the reading, and Results keeps the lines read before it.
        for (std::string line; std::getline(file, line);) {
            if (line.ends_with('\r')) line.pop_back();
            // A script that reports an error has not fitted the parameters: the caller must say so.
            if (ContainsText(line, "error")) {
                ErrorText = line;
                ok = false;
                break;
            }
            if (!Results.empty()) Results += ' ';
            Results += line;
        }
    }
    // The stream is closed with the block above before the file is erased, and the file is erased
    // after success and failure alike.
    platform::EraseFile(OutputFile);
    return ok;
}

void TExtractModelParameterScriptRunner::WriteDeviceUnderTest(TScriptFile& script, std::string_view pins,
                                                              std::string_view subcktInstance,
                                                              std::string_view modelInstance) const {
    // Places the device under test in the last ModelLineCount()+3 entries: .SUBCKT, the instance
    // line, .ENDS, then the model lines. For example, the Zener array from MakeString(2+25) with
    // two model lines gives firstLine 27-5 = 22, with the model lines in entries 25 and 26.
    script.Add("Let firstLine = Length(netlist)-" + std::to_string(ModelLineCount() + 3));
    script.Add("Let netlist[firstLine] = '.SUBCKT Dev_Under_Test " + std::string(pins) + "'");
    // type holds DeviceType: a subcircuit is wrapped as an X instance, and anything else as a
    // primitive instance of the model.
    script.Add("if type='subckt' then");
    script.Add("Let netlist[firstLine+1] = " + std::string(subcktInstance));
    script.Add("else");
    script.Add("Let netlist[firstLine+1] = " + std::string(modelInstance));
    script.Add("endif");
    script.Add("Let netlist[firstLine+2] = '.ENDS'");
    // The model lines follow .ENDS, outside the wrapper subcircuit, each placed in single quotes.
    for (int k = 0; k < ModelLineCount(); ++k)
        script.Add("Let netlist[firstLine+" + std::to_string(k + 3) + "] = '" +
                   (*ModelLines)[static_cast<std::size_t>(k)] + "'");
    // Writes the netlist to netlist.net and simulates it, then leaves the success test open for
    // the caller to close.
    AddLines(script, {"show /force /plain /file netlist.net netlist",
                      "run /noerr /nofocus /nostatus netlist.net", "if GetLastError()='Ok' then"});
}

// ---- Zener diode

void TExtractZenerScriptRunner::WriteScriptBody(TScriptFile& script) {
    // Quoted before any line is added, so an output path with a refused character raises
    // EInvalidFileName, which Run reports, and no script is written.
    const std::string output = TScriptFile::Quote(OutputFile);
    script.Add("** Zener diode parameters of " + Device);
    script.Add("Let device = '" + Device + "'");
    script.Add("Let type = '" + DeviceType + "'");
    // The test currents: two forward currents, the second half of the first, and two reverse
    // currents.
    AddLines(script, {"Let error = 0", "HourGlass", "Let debug = GetOption('QuellinExtractDebug')<>'FALSE'",
                      "Let Ifwd = 10m", "Let dci1 = Ifwd", "Let dci2 = Ifwd/2", "Let revi1 = 5m",
                      "Let revi2 = 1", "Let Vt = 0.025864175"});
    script.Add("Let netlist = MakeString(" + std::to_string(ModelLineCount() + 25) + ")");
    AddNetlistLines(script, {{0, "* Zener diode test circuit"},
                             {1, "*#CORVANE"},
                             {2, "I2 0 drain1 {dci1} AC 1  0"},
                             {3, "I3 0 drain3 {revi1} AC 1  0"},
                             {4, "I1 0 drain2 {dci2} AC 1  0"},
                             {5, "I4 0 drain4 {revi2} AC 1  0"},
                             {6, "X$D1 drain1 0 Dev_Under_Test pinnames: P N"},
                             {7, "X$D2 drain2 0 Dev_Under_Test pinnames: P N"},
                             {8, "X$D3 0 drain4 Dev_Under_Test pinnames: P N"},
                             {9, "E1 E1_P 0 drain3 0 333.3m"},
                             {10, "X$D4 0 drain3 Dev_Under_Test pinnames: P N"},
                             {11, "X$D5 0 E1_P Dev_Under_Test pinnames: P N"},
                             {12, ".AC LIN 1 0 0"}});
    // These are script expressions, evaluated when the script runs, so the .param lines carry the
    // values that dci1, dci2, revi1 and revi2 have at that moment.
    AddLines(script, {"Let netlist[13]=\"'.param dci1=' & dci1 & ' dci2=' & dci2\"",
                      "Let netlist[14]=\"'.param revi1=' & revi1 & ' revi2=' & revi2\""});
    AddNetlistLines(script, {{15, ""}});
    WriteDeviceUnderTest(script, "A K", "'X1 A K ' & device", "'D1 A K ' & device");
    // N comes from the voltage difference between the two forward points and RDS from the first
    // point; RZ comes from the reverse point at revi2. In the DC operating-point group, IS is
    // solved from the first point, Ileak is kept at no less than 100p, and V1 and V2 are the
    // forward voltages the fit predicts at 1m and at Ifwd, for the check that follows.
    AddLines(script, {"Let N = ((:Drain2-:Drain1)/Vt*(dci1*dci2)/(dci2-dci1))",
                      "Let RDS = :Drain1+N*0.025864175/dci1", "Let RZ = mag(:drain4) - Vt/revi2",
                      "SetGroup {:DCopGroup}", "Let IS = mag((-dci1)/exp( (-:drain1+dci1*RDS)/N/Vt))",
                      "Let N = mag(n)", "Let RDS = mag(rds)", "Let Vz = :drain3", "Let Ileak = :E1#n",
                      "if Ileak<100p then", "Let Ileak = 100p", "endif", "Let V1 = Vt*N*LN(1m/IS+1)+RDS*1m",
                      "Let V2 = Vt*N*LN(Ifwd/IS+1)+RDS*Ifwd"});
    AddDiodeFitCheck(
        script, "Echo IS={IS} N={N} RDS={RDS} V1={v1} v2={v2} Ifwd={Ifwd} Vz={Vz} Rz={Rz} Ileak={Ileak}");
    // Only one of the two branches writes the output file.
    script.Add("if error then");
    AddErrorOutput(script, output);
    // PMAX is the token after 'PMAX' in the parsed additional parameters when one follows it, and
    // 0.4 otherwise; the bounds test on tokIdx skips a 'PMAX' that is the last token.
    AddLines(script, {"else", "Let addParams=''", "get_add_params device type @addParams", "Let PMAX=0.4",
                      "Let found = 0", "if addParams<>'' && addParams<>'none' then",
                      "Let tokens = Parse((Parse(addParams,\"';'\"))[1],' =,')",
                      "Let numTokens = Length(tokens)", "Let tokIdx = Search(tokens, 'PMAX')",
                      "if tokIdx>-1 && tokIdx<numTokens-1 then", "Let PMAX = Val(tokens[tokIdx+1])",
                      "Let found = 1", "endif", "endif", "if !found then", "Let PMAX = 0.4", "endif"});
    // Itest reports revi1, the reverse current at which VZ was measured.
    AddOutputLines(script, output,
                   {"{'IS=' & IS}", "{'N=' & N}", "{'RS=' & RDS}", "{'VZ=' & VZ}", "{'RZ=' & RZ}",
                    "{'Ileak=' & Ileak}", "{'Itest=' & revi1}", "{'PMAX=' & PMAX}"});
    // HourGlass /clear follows the endif, so it runs on both paths.
    AddLines(script, {"endif", "HourGlass /clear"});
}

// ---- power MOSFET

void TExtractMOSFETScriptRunner::WriteScriptBody(TScriptFile& script) {
    // The three tests share one script. Each test sets error and errMsg, the body diode and
    // capacitance tests run only while error is 0, and WriteResults then writes either the
    // parameters or the error.
    script.Add("** Power MOSFET parameters of " + Device);
    AddLines(script, {"HourGlass", "Let debug = GetOption('QuellinExtractDebug')<>'FALSE'"});
    script.Add("Let device='" + Device + "'");
    script.Add("Let type='" + DeviceType + "'");
    script.Add(std::string("Let polarity=") + (IsPChannel ? "-1" : "1") + " ;** 1=nmos -1=pmos");
    script.Add("Let mapping = '" + PinMapping + "'");
    // currentGroup is recorded before any test runs, for AddGroupRemoval.
    AddLines(script, {"Let error=0", "Let errMsg=''", "RegisterUserFunction MapNodes extract_map_nodes 2 2",
                      "Let currentGroup = (groups())[0]", "Set /temp LibraryDiagnostics='none'",
                      "Set /temp NoStopOnUnknownParam", "Set /temp DisplaySimProgressMessage=false"});
    WriteDcTest(script);
    WriteBodyDiodeTest(script);
    WriteCapacitanceTest(script);
    WriteResults(script);
}

// Every test netlist of the MOSFET script holds the same device under test.
void TExtractMOSFETScriptRunner::WriteMosfetUnderTest(TScriptFile& script) const {
    // A subcircuit has its D G S nodes ordered by MapNodes with the pin mapping; a plain model
    // becomes an M instance with the body tied to the source.
    WriteDeviceUnderTest(script, "D G S", "'X1 ' & MapNodes('D G S', mapping) & ' ' & device",
                         "'M1 D G S S ' & device");
}

void TExtractMOSFETScriptRunner::WriteDcTest(TScriptFile& script) const {
    AddLines(script, {"** DC: leakage, drain voltage limit, on-resistance and transfer characteristics",
                      "Let idson = 10m", "Let vgs_rdson = 10"});
    script.Add("Let netlist = MakeString(" + std::to_string(ModelLineCount() + 74) + ")");
    AddNetlistLines(
        script,
        {{0, "* Power MOSFET DC test circuit"},
         {1, "*#CORVANE"},
         {2, "X$ARB6 ARB5_N1 Vds_1 $$arbsourceARB6 pinnames: N1 OUT "},
         {3, ".subckt $$arbsourceARB6 N1 OUT "},
         {4, "B1 OUT 0 V=pol*Min(20, pol*v(n1)*0.9) "},
         {5, ".ends"},
         {6, "V4 Gate_3 0 {vgs_rdson*pol}"},
         {7, "V5 Gate_5 0 {5*pol}"},
         {8, "X$Q8 Drain_8 Gate_8 0 Dev_Under_Test pinnames: D G S"},
         {9, "V6 V6_P V3_N 0"},
         {10, "X$ARB1 Vds_1 Drain_6 H1_P Gate_6 0 $$arbsourceARB1 pinnames: I1a I1b N1 OUTP OUTN "},
         {11, ".subckt $$arbsourceARB1 I1a I1b N1 OUTP OUTN "},
         {12, "V1 I1a I1b 0 "},
         {13, "B1 OUTP OUTN V=10000*(-I(v1)+v(n1)/1000) "},
         {14, ".ends"},
         {15, "X$ARB2 ARB5_N1 Drain_7 ARB2_N1 Gate_7 0 $$arbsourceARB2 pinnames: I1a I1b N1 OUTP OUTN "},
         {16, ".subckt $$arbsourceARB2 I1a I1b N1 OUTP OUTN "},
         {17, "V1 I1a I1b 0 "},
         {18, "B1 OUTP OUTN V=10000*(-I(v1)+v(n1)) "},
         {19, ".ends"},
         {20, "X$ARB3 Max_Vds ARB5_N1 $$arbsourceARB3 pinnames: N1 OUT "},
         {21, ".subckt $$arbsourceARB3 N1 OUT "},
         {22, "B1 OUT 0 V=pol*Min(100, pol*v(n1)*0.9) "},
         {23, ".ends"},
         {24, "V1 Drain_1 Vds_1 0"},
         {25, "V2 Gate_2 0 {10*pol}"},
         {26, "V3 V3_P V3_N 0"},
         {27, "I2 0 Max_Vds {idson*pol}"},
         {28, "H$H1 H1_P 0 V~H1 1 "},
         {29, "V~H1 V3_P Drain_2 0"},
         {30, "H$H2 H2_P 0 V~H2 1 "},
         {31, "V~H2 V6_P Drain_5 0"},
         {32, "I1 0 Drain_3 {idson*pol}"},
         {33, "C1 R2_P 0 100n"},
         {34, "E2 E2_P 0 ARB5_N1 0 500m"},
         {35, "E3 E3_P 0 Gate_6 0 {pol}"},
         {36, "E1 ARB2_N1 0 R2_P 0 {gain}"},
         {37, "X$Q2 Drain_2 Gate_2 0 Dev_Under_Test pinnames: D G S"},
         {38, "X$Q3 Drain_3 Gate_3 0 Dev_Under_Test pinnames: D G S"},
         {39, "X$Q1 Drain_1 0 0 Dev_Under_Test pinnames: D G S"},
         {40,
          "X$S2 H2_P Max_Drain_Current E3_P 0 gen_switch : RON=1 ROFF=1Meg VON=2.5 VOFF=2.51 pinnames: P N "
          "CP CN"},
         {41, "X$Q6 Drain_6 Gate_6 0 Dev_Under_Test pinnames: D G S"},
         {42, "R1 Max_Vds 0 {1000/idson}"},
         {43, "X$Q7 Drain_7 Gate_7 0 Dev_Under_Test pinnames: D G S"},
         {44, "X$ARB4 E2_P Drain_8 ARB2_N1 Gate_8 0 $$arbsourceARB4 pinnames: I1a I1b N1 OUTP OUTN "},
         {45, ".subckt $$arbsourceARB4 I1a I1b N1 OUTP OUTN "},
         {46, "V1 I1a I1b 0 "},
         {47, "B1 OUTP OUTN V=10000*(-I(v1)+v(n1)) "},
         {48, ".ends"},
         {49, "X$Q4 Max_Vds 0 0 Dev_Under_Test pinnames: D G S"},
         {50, "R2 R2_P Max_Drain_Current 1K"},
         {51, "X$ARB5 ARB5_N1 V3_N $$arbsourceARB5 pinnames: N1 OUT "},
         {52, ".subckt $$arbsourceARB5 N1 OUT "},
         {53, "B1 OUT 0 V=pol*Min(50, pol*v(n1)*0.9) "},
         {54, ".ends"},
         {55, "X$Q5 Drain_5 Gate_5 0 Dev_Under_Test pinnames: D G S"},
         {56,
          "X$S1 H1_P Max_Drain_Current E3_P 0 gen_switch : RON=1 ROFF=1Meg VON=2.51 VOFF=2.5 pinnames: P N "
          "CP CN"},
         {57, ""},
         {58, ".DC PARAM=gain LIST 0.05 0.15 0.5"},
         {60, ".param vgs_rdson=10 idson=10m "},
         {61, ".subckt gen_switch 1 2 3 4"},
         {62, "S1 1 2 3 4 SW"},
         {63, ".model SW VSWITCH RON={ron} ROFF={roff} VON={von} VOFF={voff}"},
         {64, ".ends"},
         {65, ""}});
    // pol follows polarity at run time, so the netlist's {pol} values flip sign for a p-channel
    // device.
    script.Add("Let netlist[66]='.param pol=' & polarity");
    WriteMosfetUnderTest(script);
    // Results are multiplied by polarity so the fit works on positive values, and Rleak is 1e30
    // when no leakage current flows, which avoids a division by zero. The transfer curve is fitted
    // from Q7 and then from Q8, giving KP1 and KP2, from which LAMBDA and KP follow, and RD is
    // what remains of RDSON. An RS between -RDSON/2 and 0 is taken as 0; any other negative RS, or
    // a KP of 0 or less, fails the fit.
    AddLines(script, {"if :v1#n[0]<>0.0 then",
                      "Let Rleak = :Drain_1[0]/:v1#n[0]",
                      "else",
                      "Let Rleak=1e30",
                      "endif",
                      "Let drainI = :Max_Drain_Current[0]*polarity",
                      "Let RDSON = :Drain_3[0]/:i1#p[0]",
                      "Let Vdsmax = :Max_vds[0]*polarity",
                      "Let drainCurrent = :q7#d*polarity",
                      "Let vds = :Drain_7[0]*polarity",
                      "Let gateV = :Gate_7*polarity",
                      "Let RS = 0",
                      "Let VTO = 0",
                      "Let KP1 = 0",
                      "Let KP2 = 0",
                      "extract_kp_vto_rs drainCurrent vds gateV Rleak @VTO @KP1 @RS @error @errMsg",
                      "if error=0 then",
                      "Let drainCurrent = :q8#d*polarity",
                      "Let vds = :Drain_8[0]*polarity",
                      "Let gateV = :Gate_8*polarity",
                      "extract_kp_vto_rs drainCurrent vds gateV Rleak @VTO @KP2 @RS @error @errMsg",
                      "endif",
                      "if error=0 then",
                      "Let LAMBDA = (KP2-KP1)/(vds/2*KP1-vds*KP2)",
                      "Let KP = KP1/(1+LAMBDA*vds)",
                      "Let VTO=polarity*VTO",
                      "Let RD = RDSON-RS-1/(KP*(vgs_rdson-VTO)-2*KP*RDSON*idson)",
                      "if RS<0 && RS>-RDSON/2 then",
                      "Let RS = 0",
                      "endif",
                      "if RS<0 || KP<=0 then",
                      "Let errMsg = 'Could not extract DC parameters, values failed curve fit'",
                      "if debug then",
                      "show RS VTO KP LAMBDA RD KP1 KP2 RDSON",
                      "endif",
                      "Let error = 1",
                      "endif",
                      "else",
                      "show drainCurrent vds gateV Rleak",
                      "endif",
                      "else",
                      "Let errMsg = 'Could not extract DC parameters, simulation failed'",
                      "Let error = 1",
                      "endif"});
    // Removes the DC runs' group whether or not they succeeded.
    AddGroupRemoval(script);
}

void TExtractMOSFETScriptRunner::WriteBodyDiodeTest(TScriptFile& script) const {
    // Runs only when the DC test succeeded, and is closed by the endif at the end of this method.
    // The currents are negative and scaled to drainI: with drainI at 10 they are -0.1 and -0.05.
    AddLines(script, {"** Body diode", "if error=0 then", "Let dci1 = -drainI/100 ;**-100m",
                      "Let dci2 = -drainI/200 ;**-200m"});
    script.Add("Let netlist = MakeString(" + std::to_string(ModelLineCount() + 18) + ")");
    AddNetlistLines(script, {{0, "* Power MOSFET body diode test circuit"}, {1, "*#CORVANE"}});
    AddLines(script, {"Let netlist[2]=\"'I2 0 drain1 {dci1*pol} AC ' & polarity & '  0'\"",
                      "Let netlist[3]=\"'I1 0 drain2 {dci2*pol} AC ' & polarity & '  0'\""});
    AddNetlistLines(script, {{4, "X$Q2 drain2 0 0 Dev_Under_Test pinnames: D G S"},
                             {5, "X$Q1 drain1 0 0 Dev_Under_Test pinnames: D G S"},
                             {6, ""},
                             {7, ".AC LIN 1 0 0"}});
    script.Add("Let netlist[8]=\"'.param dci1=' & dci1 & ' dci2=' & dci2\"");
    AddNetlistLines(script, {{9, ""}});
    script.Add("Let netlist[10]='.param pol=' & polarity");
    WriteMosfetUnderTest(script);
    // The same diode fit as the Zener script, with the lower test current set to the larger of 1m
    // and drainI/1000.
    AddLines(script, {"Let N = ((:Drain2-:Drain1)/0.025864175*(dci1*dci2)/(dci2-dci1))",
                      "Let RDS = :Drain1+N*0.025864175/dci1", "SetGroup {:DCopGroup}",
                      "Let IS = mag((-dci1)/exp( (-:drain1+dci1*RDS)/N/0.025864175))", "Let N = mag(n)",
                      "Let RDS = mag(rds)", "Let testi = Maximum([1m, drainI/1000])",
                      "Let V1 = 0.025864175*N*LN(testi/IS+1)+RDS*testi",
                      "Let V2 = 0.025864175*N*LN(drainI/IS+1)+RDS*drainI"});
    AddDiodeFitCheck(script, "Echo IS={IS} N={N} RDS={RDS} V1={v1} v2={v2} drainI={drainI}");
    // Inside the error=0 block, so the group is removed only when this test ran.
    AddGroupRemoval(script);
    script.Add("endif");
}

void TExtractMOSFETScriptRunner::WriteCapacitanceTest(TScriptFile& script) const {
    // Runs only when both earlier tests succeeded. A vdsmax above 950 is lowered to 200 before the
    // sweep.
    AddLines(script, {"** Gate-drain and drain-source charge", "if error=0 then", "Let q = Unitvec(4)*0",
                      "Let x = UnitVec(4)*0", "Let qs = UnitVec(4)*0", "Let xs = UnitVec(4)*0", "Let CGS=0",
                      "if vdsmax>950 then", "Let vdsmax=200", "endif", "Let freq=1meg"});
    script.Add("Let netlist = MakeString(" + std::to_string(ModelLineCount() + 25) + ")");
    AddNetlistLines(script, {{0, "* Power MOSFET capacitance test circuit"},
                             {1, "*#CORVANE"},
                             {2, "V4 Q1_S 0 0"},
                             {3, "V5 Q2_S 0 0"},
                             {4, "V6 V6_P 0  AC 1  0"}});
    // Built at run time, so Q3's gate bias is 5 times polarity.
    script.Add("Let netlist[5]=\"'V7 V7_P 0 '\" & polarity*5 & ' AC 1  0'\"");
    AddNetlistLines(script, {{6, "V1 Q1_D V1_N  AC 1  0"}, {7, "V2 V2_P 0 0"}});
    // The script, not this code, chooses the V3 line, so only one assignment to entry 8 takes
    // effect.
    script.Add("if polarity==1 then");
    AddNetlistLines(script, {{8, "V3 V1_N 0 20 "}});
    script.Add("else");
    AddNetlistLines(script, {{8, "V3 0 V1_N 20"}});
    script.Add("endif");
    AddNetlistLines(script, {{9, "X$Q2 Q2_D V6_P Q2_S Dev_Under_Test pinnames: D G S"},
                             {10, "X$Q3 0 V7_P 0 Dev_Under_Test pinnames: D G S"},
                             {11, "X$Q1 Q1_D V2_P Q1_S Dev_Under_Test pinnames: D G S"}});
    // The drain bias and the sweep end are both 80% of vdsmax; the sweep of v3 starts at 10m, with
    // ten points per decade at freq.
    script.Add("Let netlist[12]=\"'V8 Q2_D 0 '\" & vdsmax*0.8*polarity");
    AddNetlistLines(script, {{13, ""}});
    script.Add("Let netlist[14]=\"'.AC DEVICE=v3 DEC 10 '\" &  10m & ' ' & vdsmax*0.8 & ' F=' & freq");
    WriteMosfetUnderTest(script);
    // Charges come from integrating the AC current magnitude over the sweep and dividing by
    // 2*pi*freq. The gate-drain curve gives q[3] at the sweep end and q[2] and q[1] at two thirds
    // and one third of it, with their voltages found by XFromY, and q[0] at -5 from Q3. The
    // drain-source points start at 0. The loop fails the extraction when any charge or voltage in
    // either set decreases from one point to the next.
    AddLines(script,
             {"Let numPoints = Length(v2#n)",
              "Let initQ = mag(v2#n[0])*mag((ref(v2#n))[0])/2/PI/freq",
              "Let CGS = mag(:v5#n[0]/2/PI/freq)",
              "Let qgd = (integ(mag(v2#n))/2/PI/freq+initQ)",
              "Let q[3] = qgd[numPoints-1]",
              "if q[3]=0 then",
              "Let error = 1",
              "Let errMsg = 'Cannot extract capacitance parameters, device has no gate-drain capacitance'",
              "endif",
              "if Error = 0 then",
              "Let x[3] = mag(v3[numPoints-1])",
              "Let q[2] = q[3]*(2/3)",
              "Let x[2] = XFromY(qgd, q[2])",
              "Let q[1] = q[3]*(1/3)",
              "Let x[1] = XFromY(qgd, q[1])",
              "Let x[0] = -(5)",
              "Let q[0] = x[0]*(mag(v7#n[0])/2/PI/freq-CGS)",
              "if q[0]/x[0]*x[1] < q[1] then",
              "Let q[0] = q[1]*x[0]/x[1]",
              "endif",
              "endif",
              "Let initQ = mag(v4#n[0])*mag((ref(v4#n))[0])/2/PI/freq",
              "Let qds = integ(mag(v4#n))/2/PI/freq+initQ",
              "Let qs[3] = qds[numPoints-1]",
              "if qs[3]=0 then",
              "Let error = 1",
              "Let errMsg = 'Cannot extract capacitance parameters, device has no drain-source capacitance'",
              "endif",
              "if Error = 0 then",
              "Let xs[3] = mag(v3[numPoints-1])",
              "Let qs[2] = qs[3]*(2/3)",
              "Let xs[2] = XFromY(qds, qs[2])",
              "Let qs[1] = qs[3]*(1/3)",
              "Let xs[1] = XFromY(qds, qs[1])",
              "Let xs[0] = 0",
              "Let qs[0] = 0",
              "for idx=0 to 2",
              "if qs[idx]>qs[idx+1] || xs[idx]>xs[idx+1] || q[idx]>q[idx+1] || x[idx]>x[idx+1] then",
              "Let errMsg = 'Cannot extract capacitance parameters, possible error is SPICE model'",
              "Let error = 1",
              "show qs xs q x",
              "exit for",
              "endif",
              "next idx",
              "endif",
              "else",
              "Let error = 1",
              "Let errMsg = 'Cannot find capacitance parameters, simulation failed'",
              "endif",
              "endif"});
}

void TExtractMOSFETScriptRunner::WriteResults(TScriptFile& script) const {
    const std::string output = TScriptFile::Quote(OutputFile);
    // The parameters are written only when every test succeeded. VGSNOM is set by the last test
    // that holds: for example, a VTO of 1.8 passes -2.5, -1, 0 and 1 but not 2.5, which gives 5.
    script.Add("if error=0 then");
    AddGroupRemoval(script);
    // The nominal gate drive from the threshold: the last condition that holds wins.
    AddLines(script,
             {"Let VGSNOM = -10", "if VTO>-2.5 then", "Let VGSNOM = -5", "endif", "if VTO>-1 then",
              "Let VGSNOM = -3.3", "endif", "if VTO>0 then", "Let VGSNOM = 3.3", "endif", "if VTO>1 then",
              "Let VGSNOM = 5", "endif", "if VTO>2.5 then", "Let VGSNOM = 10", "endif"});
    // IDMAX is half of drainI, and VDSNOM multiplies vdsmax by polarity again. QDS0 and XDS0 are
    // set to 0 in the capacitance test and are not written.
    AddOutputLines(script, output,
                   {"{'VGSNOM=' & VGSNOM}", "{'IDMAX=' & drainI/2}", "{'RDSON=' &  RDSON}",
                    "{'KP=' & KP}",         "{'VTO=' & VTO}",        "{'RS=' & RS}",
                    "{'LAMBDA=' & LAMBDA}", "{'IS=' & IS}",          "{'RSD=' & RDS}",
                    "{'N=' & N}",           "{'CGS=' & CGS}",        "{'VDSNOM=' & vdsmax*polarity}",
                    "{'QDG0=' & Q[0]}",     "{'QDG1=' & Q[1]}",      "{'QDG2=' & Q[2]}",
                    "{'QDG3=' & Q[3]}",     "{'XDG0=' & X[0]}",      "{'XDG1=' & X[1]}",
                    "{'XDG2=' & X[2]}",     "{'XDG3=' & X[3]}",      "{'QDS1=' & QS[1]}",
                    "{'QDS2=' & QS[2]}",    "{'QDS3=' & QS[3]}",     "{'XDS1=' & XS[1]}",
                    "{'XDS2=' & XS[2]}",    "{'XDS3=' & XS[3]}"});
    // The error branch is a separate if, because any of the tests may have set error.
    AddLines(script, {"endif", "if error then"});
    AddErrorOutput(script, output);
    AddLines(script, {"endif", "HourGlass /clear"});
}

// ---- additional parameters

void TGetAdditionalParametersScriptRunner::WriteScriptBody(TScriptFile& script) {
    script.Add("Let device = '" + Device + "'");
    script.Add("Let type = '" + DeviceType + "'");
    // IMAX is 0.1 unless a token follows 'IMAX' in the parsed additional parameters.
    AddLines(script, {"Let addParams = ''", "get_add_params device type @addParams", "Let IMAX=0.1",
                      "if addParams<>'none' then", "Let tokens = Parse((Parse(addParams,\"';'\"))[1],' =,')",
                      "Let numTokens = Length(tokens)", "Let tokIdx = Search(tokens, 'IMAX')",
                      "if tokIdx>-1 && tokIdx<numTokens-1 then", "Let IMAX = Str(tokens[tokIdx+1])", "endif",
                      "endif"});
    // A single line, written with /file, so it replaces any earlier output.
    script.Add("Echo /file " + TScriptFile::Quote(OutputFile) + " {'IMAX=' & IMAX}");
}

// ---- entry points

namespace {

// The model lines as the test netlist takes them: comment lines and ";" comments mean nothing there, and a
// quote in one would only refuse the extraction.
std::vector<std::string> WithoutComments(const std::vector<std::string>& lines) {
    // For example, ".model D1 D(IS=1n) ; fitted" keeps ".model D1 D(IS=1n) ". A line is dropped
    // when IsCommentOrBlankLine accepts what remains of it.
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (const std::string& line : lines) {
        const std::string_view text = std::string_view(line).substr(0, line.find(';'));
        if (!IsCommentOrBlankLine(text)) kept.emplace_back(text);
    }
    return kept;
}

// One extraction in a session of its own, its failure reported at once.
template <typename TExtraction> bool ExtractAlone(TExtraction extraction) {
    // The session is local, so its installation check and failure list last for this one
    // extraction only.
    TExtractionSession session;
    const bool ok = extraction(session);
    session.ReportFailures();
    return ok;
}

} // namespace

bool TExtractionSession::Installed() {
    // Checked once per session and then remembered, so a batch of extractions asks about the
    // installation only once.
    if (!installed_) installed_ = InstallationValid(false);
    return *installed_;
}

bool TExtractionSession::Fail(const std::string& errorText) {
    // failureIndex_ maps each text to its place in failures_, which keeps the order of first
    // failure. For example, three models that fail with the same text give one entry with count 3,
    // later shown as "text (3 models)".
    const auto [entry, added] = failureIndex_.try_emplace(errorText, failures_.size());
    if (added)
        failures_.emplace_back(errorText, 1);
    else
        ++failures_[entry->second].second;
    return false;
}

bool TExtractionSession::Run(TExtractModelParameterScriptRunner& runner, std::string& results) {
    // The text check comes first, so a refused model is reported even when there is no
    // installation. results is assigned only on success.
    if (!runner.CheckModelText()) return Fail(runner.ErrorText);
    if (!Installed()) return Fail(kNoInstallationText);
    if (!runner.Run()) return Fail(runner.ErrorText);
    results = runner.Results;
    return true;
}

bool TExtractionSession::ExtractZenerParameters(const std::string& device, const std::string& deviceType,
                                                const std::vector<std::string>& modelLines,
                                                std::string& results) {
    // A copy without comments is kept alive here, because the runner holds only its address.
    const std::vector<std::string> lines = WithoutComments(modelLines);
    TExtractZenerScriptRunner runner(device, deviceType, &lines);
    return Run(runner, results);
}

bool TExtractionSession::ExtractMosfetParameters(const std::string& device, const std::string& deviceType,
                                                 const std::string& pinMapping, std::string& results,
                                                 const std::vector<std::string>& modelLines,
                                                 bool isPChannel) {
    const std::vector<std::string> lines = WithoutComments(modelLines);
    TExtractMOSFETScriptRunner runner(device, deviceType, &lines);
    runner.IsPChannel = isPChannel;
    runner.PinMapping = pinMapping;
    return Run(runner, results);
}

bool TExtractionSession::GetAdditionalParameters(const std::string& device, const std::string& deviceType,
                                                 std::string& results) {
    TGetAdditionalParametersScriptRunner runner(device, deviceType);
    return Run(runner, results);
}

void TExtractionSession::ReportFailures() {
    // Shows one dialog for each distinct text, in order of first failure, then empties both
    // containers for the next batch.
    for (const auto& [text, models] : failures_)
        ShowErrorDialog(models > 1 ? text + " (" + std::to_string(models) + " models)" : text);
    failures_.clear();
    failureIndex_.clear();
}

bool RunExtraction(TExtractModelParameterScriptRunner& runner, std::string& results) {
    // Runs the caller's own runner in a session of its own, so its failure is shown at once.
    return ExtractAlone([&](TExtractionSession& session) { return session.Run(runner, results); });
}

bool ExtractZenerParameters(const std::string& device, const std::string& deviceType,
                            const std::vector<std::string>& modelLines, std::string& results) {
    return ExtractAlone([&](TExtractionSession& session) {
        return session.ExtractZenerParameters(device, deviceType, modelLines, results);
    });
}

bool ExtractMosfetParameters(const std::string& device, const std::string& deviceType,
                             const std::string& pinMapping, std::string& results,
                             const std::vector<std::string>& modelLines, bool isPChannel) {
    return ExtractAlone([&](TExtractionSession& session) {
        return session.ExtractMosfetParameters(device, deviceType, pinMapping, results, modelLines,
                                               isPChannel);
    });
}

bool GetAdditionalParameters(const std::string& device, const std::string& deviceType, std::string& results) {
    return ExtractAlone([&](TExtractionSession& session) {
        return session.GetAdditionalParameters(device, deviceType, results);
    });
}

} // namespace corvane
