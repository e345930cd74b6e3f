// Quellin runs on the stand-in: decks of our own through the Quellin back end and TRunSimulation_Quellin, the
// waves compared with ngspice running the original deck.
#include "corvane/CorvaneBackEnd.h"
#include "quellin/QuellinBackEnd.h"
#include "simulator/ExtractionScripts.h"
#include "simulator/SimulationScripts.h"
#include "standins/simulator/EngineRun.h"
#include "standins/simulator/QuellinDialect.h"
#include "support/Text.h"
#include "support/Utf16.h"
#include "tests/standins/StandInFixture.h"

#include <algorithm>
#include <regex>
#include <set>

namespace corvane::testing {
namespace {

// The Quellin deck keeps every value and device of these decks, and both runs use a largest step no longer
// than the deck's print step, so the waves differ only by the time points each run takes: 2 % of a wave's
// range covers the interpolation between the points of a switching edge.
constexpr double kRangeTolerance = 0.02;
// A piecewise-linear device against the exponential model it was fitted to: the Zener's pieces join its curve
// at every decade of current, and the straight pieces between stay within 30 mV of it (16 mV measured); a
// regulator built on it gives its voltage within 3 % of its range (1 % measured).
constexpr double kPiecewiseTolerance = 0.03;
constexpr double kZenerVolts = 0.03;
// A power MOSFET's equivalent against its SPICE model: a square-law channel fitted on three points of the
// transfer characteristic at two drain voltages, and the body diode on two currents; its drain currents stay
// within 3 % of the largest current of the sweep (1.3 % measured).
constexpr double kMosfetCurrent = 0.03;

class QuellinRunTest : public StandInFixture {
protected:
    void SetUp() override {
        environment.SetRegistryCommand("\"" CORVANE_STANDIN_SIM_DIR "/bin/corvane\" \"%1\"");
        SetSimulatorProcessFilter([](int id) { return id == StandInId(); });
    }
    void TearDown() override {
        SetSimulatorProcessFilter({});
        StandInFixture::TearDown();
    }

    static std::string Deck(const std::string& name) {
        return ReadFile(std::string(CORVANE_TEST_DATA) + "/quellin-run/" + name);
    }

    // The deck converted by the Quellin (or Corvane) back end into NAME.net; its path.
    std::string Convert(const std::string& name, const std::string& deck, bool quellin = true) const {
        std::u16string converted;
        EXPECT_EQ((quellin ? CreateQuellinBackEnd() : CreateCorvaneBackEnd())
                      ->ConvertDeck(Utf8ToWide(deck), nullptr, converted),
                  0);
        return WriteFile(name + ".net", WideToUtf8(converted));
    }

    // The deck run in Quellin mode; the name of its result group.
    std::string RunQuellin(const std::string& name, const std::string& deck) {
        const std::string netlist = Convert(name, deck);
        const std::string deckFile = netlist.substr(0, netlist.size() - 4) + ".deck";
        TRunSimulation_Quellin runner(netlist, deckFile);
        EXPECT_TRUE(runner.Run()) << runner.ErrorText;
        EXPECT_EQ(runner.Status, TSimulatorStatus::Complete) << MessageLog();
        EXPECT_FALSE(std::filesystem::exists(deckFile + ".err")) << ReadFile(deckFile + ".err");
        labels_ = GraphLabels(netlist);
        return Groups().back();
    }

    std::map<std::string, std::string> labels_; // of the last run

    // Curve label -> vector name, from the graph lines of the converted deck.
    static std::map<std::string, std::string> GraphLabels(const std::string& netlist) {
        std::map<std::string, std::string> labels;
        const std::regex graph(R"re(^\.GRAPH :?(\S+) .*curveLabel="([^"]*)")re");
        std::istringstream lines(ReadFile(netlist));
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, graph)) labels[match[2]] = match[1];
        }
        return labels;
    }

    // The largest difference between the wave (x, y) and the reference at the reference's points, as a part
    // of the reference's range.
    static double WaveError(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& xRef, const std::vector<double>& yRef) {
        const auto [low, high] = std::minmax_element(yRef.begin(), yRef.end());
        const double range = std::max(*high - *low, 1e-12);
        double worst = 0;
        for (std::size_t i = 0; i < xRef.size(); ++i) {
            const auto after = std::lower_bound(x.begin(), x.end(), xRef[i]);
            if (after == x.end()) break;
            const std::size_t k = static_cast<std::size_t>(after - x.begin());
            double value = y[k];
            if (k > 0 && x[k] != x[k - 1])
                value = y[k - 1] + (y[k] - y[k - 1]) * (xRef[i] - x[k - 1]) / (x[k] - x[k - 1]);
            worst = std::max(worst, std::abs(value - yRef[i]) / range);
        }
        return worst;
    }
};

TEST_F(QuellinRunTest, WavesMatchNgspiceOnTheOriginalDeck) {
    const struct {
        std::string deck;
        std::vector<std::pair<std::string, std::string>> waves; // curve label, ngspice's name
    } cases[] = {
        {"rc-pulse.cir", {{"out", "out"}, {"R1[i]", "@r1[i]"}}},
        {"rlc-sine.cir", {{"out", "out"}, {"L1[i]", "l1#branch"}}},
        {"diode-rectifier.cir", {{"out", "out"}, {"D1[id]", "@d1[id]"}}},
        {"buck-switch.cir", {{"out", "out"}, {"L1[i]", "l1#branch"}, {"D1[id]", "@d1[id]"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        const std::string deck = Deck(c.deck);
        const std::string group = RunQuellin(c.deck, deck);
        EXPECT_TRUE(group.starts_with("quellin_tran")) << group;

        std::vector<std::string> saves;
        for (const auto& [label, theirs] : c.waves)
            if (theirs.starts_with('@')) saves.push_back(theirs);
        const standin::EngineOutcome reference = Reference(deck, saves);
        ASSERT_EQ(reference.status, "Complete");
        const standin::ResultVector* time = Find(reference.groups.at(0), "time");
        ASSERT_NE(time, nullptr);
        const std::map<std::string, std::string>& labels = labels_;
        const std::vector<double> ourTime = Data(group, "time");
        for (const auto& [label, theirs] : c.waves) {
            SCOPED_TRACE(label);
            const standin::ResultVector* expected = Find(reference.groups[0], theirs);
            ASSERT_NE(expected, nullptr);
            ASSERT_TRUE(labels.contains(label));
            const std::vector<double> values = Data(group, labels.at(label));
            ASSERT_EQ(values.size(), ourTime.size());
            EXPECT_LE(WaveError(ourTime, values, time->values, expected->values), kRangeTolerance);
        }
    }
}

TEST(QuellinDialectTest, ConstructsNotTranslatedAreErrorsWithTheirLine) {
    const struct {
        std::vector<std::string> deck;
        std::string error; // empty: none
        std::string unsupported;
    } cases[] = {
        {{"* ok", "R1 1 0 1k", "V1 1 0 PUL V1=0 V2=5 FREQ=1k T_RISE=1n T_FALL=1n PWIDTH=1u DELAY=0",
          ".TRAN 1m 0"},
         "",
         ""},
        {{"* jfet", "R1 1 0 1k", "J1 1 2 0 JM", ".TRAN 1m 0"}, "Error on line 3: the device J1", ""},
        {{"* dc", "R1 1 0 1k", ".DC V1 0 1 0.1"}, "Error on line 3: the directive .DC", ""},
        {{"* sffm", "V1 1 0 SFFM(0 1 1k 5 100)", "R1 1 0 1"}, "Error on line 2: the source form SFFM", ""},
        {{"* poly", "E1 1 0 POLY(1) 2 0 1 2"}, "Error on line 2: the polynomial or table source E1", ""},
        {{"* model", ".MODEL X1 LIMIT", "+ GAIN=2"}, "Error on line 2: the model type LIMIT", ""},
        {{"* q", ".MODEL QM ICQPOS", "Q1 1 2 R9 QM IC=OPEN"},
         "Error on line 3: the switch Q1 is controlled by R9, which is not in the deck",
         ""},
        {{"* fit", "X$Z1 1 0 DZ", ".SUBCKT DZ 1 2", "Xx 1 2 ZENER_DIODE vars:", ".ENDS DZ"},
         "Error on line 4: Xx (ZENER_DIODE) lacks its parameters IS, N, VZ, RZ",
         ""},
        {{"* pop", "R1 1 0 1", ".POP TRIG_GATE=X1.!D_CYCLE", ".AC DEC 10 1 1k"},
         "",
         "Error on line 3: POP analysis is not available"},
    };
    const std::vector<std::string> primitives = {".subckt ZENER_DIODE 1 2 params: IS=1 N=1 VZ=5 RZ=1",
                                                 ".ends"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck[0]);
        const standin::QuellinDeck deck = standin::TranslateQuellinDeck(c.deck, primitives);
        if (c.error.empty()) {
            EXPECT_TRUE(deck.errors.empty()) << deck.errors.front();
        } else {
            ASSERT_EQ(deck.errors.size(), 1u);
            EXPECT_TRUE(deck.errors[0].starts_with(c.error)) << deck.errors[0];
        }
        EXPECT_TRUE(deck.unsupported.starts_with(c.unsupported)) << deck.unsupported;
    }
}

TEST(QuellinDialectTest, CardsBecomeNgspiceCards) {
    const struct {
        std::vector<std::string> deck;
        std::string line; // the ngspice line expected among those of the deck
    } cases[] = {
        {{"V1 1 0 PUL V1=0 V2=5 FREQ=100000 T_RISE=10n T_FALL=10n PWIDTH=4u DELAY=1u OFF_UNTIL_DELAY=YES"},
         "V1 1 0 PULSE(0 5 1u 10n 10n 4u 1E-5)"},
        {{"V1 1 2 SIN VOFFSET=0 APEAK=1 FREQ=1k TDELAY=0.0 OFF_UNTIL_DELAY=YES DAMP_COEF=0.0"},
         "V1 1 2 SIN(0 1 1k 0.0 0.0)"},
        {{"V3 1 0 PWL NSEG=2 X0=0 Y0=0 X1=1u Y1=5 X2=2u Y2=0"}, "V3 1 0 PWL(0 0 1u 5 2u 0)"},
        {{"I1 1 0 EXP V1=0 V2=1 DELAY_R=0 TAU_R=1u DELAY_F=2u TAU_F=1u"}, "I1 1 0 EXP(0 1 0 1u 2u 1u)"},
        {{".VAR RX = {R*2}"}, ".param RX = {R*2}"},
        {{".VAR A = {IFF(B<1, 1, IFF(B<2, 2, 3))}"},
         ".param A = {((B<1) ? ( 1) : ( ((B<2) ? ( 2) : ( 3))))}"},
        {{".MODEL S1 VCSW TH=2.5 HYSTWD=0.1 RON=1 ROFF=1MEG LOGIC=POS"},
         ".model S1 sw vt=2.5 vh=0.1 ron=1 roff=1MEG"},
        {{".MODEL S2 VCSW TH=1 HYSTWD=1 RON=1 ROFF=1MEG LOGIC=NEG"},
         ".model S2 sw vt=1 vh=1 ron=1MEG roff=1"},
        {{".MODEL W1 ICSW TH=1m HYSTWD=0.2m RON=10 ROFF=1MEG LOGIC=POS", "S$W1 3 0 VSENSE W1 IC=OPEN"},
         "ws_w1 3 0 VSENSE W1 OFF"},
        {{"C_IC_out 2 0 1e-12 IC=2.5"}, ".ic v(2)=2.5"},
        {{"L1 1 0 10u", "L2 2 0 40u", "M-L1-L2 1.98E-5"}, "km_l1_l2 L1 L2 0.99"},
        {{"!T1 N_WIND=2 1 2 N1=1 3 4 N2=10"}, "e_t1_2 3 _t1_2_m 1 2 10"},
        {{".SUBCKT D1N 1 2 vars: IS=1n", ".NODE_MAP P 1", ".ENDS D1N", "X$D1 5 6 D1N vars: IS=2n IC=1",
          ".PRINT I(X$D1#P)"},
         "X$D1 vq_x_d1_p_n 6 D1N params: IS=2n"},
        {{".OPTIONS PSP_NPT=101 GMIN=1n", ".TRAN 1m 0"}, ".tran 1E-5 0.001 0 1E-5"},
        // a current-controlled switch senses its controlling device's current in series with its first pin
        {{".MODEL QM ICQPOS TH=1m HYSTWD=0.1m", "Q1 1 2 R5 QM IC=CLOSE", "R5 3 4 1k"},
         "xq1 1 2 3 vq_r5_c quellin_qm params: IC=1"},
        {{".MODEL QM ICQNEG", "R5 3 4 1k", "Q1 1 2 R5 QM IC=OPEN"}, "R5 vq_r5_c 4 1k"},
        {{".MODEL QV VCQPOS TH=2.5", "Q2 1 2 3 0 QV IC=CLOSE"}, "xq2 1 2 3 0 quellin_qv params: IC=1"},
        {{".MODEL QV VCQNEG TH=2.5", "Q2 1 2 3 0 QV IC=OPEN"}, "xq2 1 2 3 0 quellin_qv params: IC=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck.back());
        std::vector<std::string> deck = {"* card"};
        deck.insert(deck.end(), c.deck.begin(), c.deck.end());
        const standin::QuellinDeck translated = standin::TranslateQuellinDeck(deck, {});
        EXPECT_TRUE(translated.errors.empty()) << translated.errors.front();
        std::string lines;
        for (const std::string& line : translated.engine.lines) lines += line + "\n";
        EXPECT_NE(lines.find(c.line + "\n"), std::string::npos) << lines;
    }
}

TEST_F(QuellinRunTest, ADeckWithErrorsGivesItsStatusAndListing) {
    const std::string netlist = WriteFile("bad.net", "* bad\nR1 1 0 1k\nJ1 1 2 0 JM\n.TRAN 1m 0\n.END\n");
    TRunSimulation_Quellin runner(netlist, File("bad.deck"));
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_EQ(runner.Status, TSimulatorStatus::NetlistErrors);
    EXPECT_TRUE(ReadFile(File("bad.deck.err"))
                    .starts_with("Error on line 3 of " + File("bad.deck") + ": the device J1"))
        << ReadFile(File("bad.deck.err"));
}

// With an installation, a Zener converts into the piecewise-linear primitive with the parameters the
// extraction fitted on ngspice's runs of the SPICE model, and simulates.
TEST_F(QuellinRunTest, AZenerConvertsWithFittedParametersAndSimulates) {
    const std::string deck = Deck("zener-regulator.cir");
    const std::string group = RunQuellin("zener", deck);
    const std::string netlist = ReadFile(File("zener.net"));
    const std::regex fitted(
        R"re(ZENER_DIODE vars: IS=\S+ N=\S+ RS=\S+ VZ=(\S+) RZ=(\S+) Ileak=\S+ Itest=0.005 PMAX=0.4)re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(netlist, match, fitted)) << netlist;
    EXPECT_NEAR(std::stod(match[1]), 5.1, 0.05); // the breakdown at the 5 mA test current
    EXPECT_NEAR(std::stod(match[2]), 0.5, 0.05); // the series resistance seen at 1 A
    const standin::EngineOutcome reference = Reference(deck, {"@d1[id]"});
    ASSERT_EQ(reference.status, "Complete");
    const standin::ResultVector* time = Find(reference.groups.at(0), "time");
    const std::vector<double> ourTime = Data(group, "time");
    // the regulated voltage: the piecewise-linear knee against the exponential one
    EXPECT_LE(WaveError(ourTime, Data(group, labels_.at("out")), time->values,
                        Find(reference.groups[0], "out")->values),
              kPiecewiseTolerance);
}

// A power MOSFET and a Zener convert into their equivalents with the parameters fitted on ngspice's runs of
// their SPICE models, written after vars:, and the deck simulates like the original.
TEST_F(QuellinRunTest, APowerMosfetConvertsWithFittedParametersAndSimulates) {
    const std::string deck = Deck("mosfet-switch.cir");
    const std::string group = RunQuellin("mosfet", deck);
    const std::string netlist = ReadFile(File("mosfet.net"));
    const std::regex fitted(
        R"re(PWR_NMOS_SPICE vars: VGSNOM=\S+ IDMAX=\S+ RDSON=(\S+) KP=(\S+) VTO=(\S+) RS=\S+ )re"
        R"re(LAMBDA=(\S+) IS=\S+ RSD=\S+ N=\S+ CGS=(\S+) VDSNOM=\S+ QDG0=\S+)re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(netlist, match, fitted)) << netlist;
    EXPECT_NEAR(std::stod(match[1]), 0.0171, 0.001); // 1/(KP*(10-VTO)) + RS + RD
    EXPECT_NEAR(std::stod(match[2]), 20, 1);
    EXPECT_NEAR(std::stod(match[3]), 3, 0.05);
    EXPECT_NEAR(std::stod(match[4]), 0.02, 0.002); // the gain's growth over two volts
    EXPECT_NEAR(std::stod(match[5]), 1e-9, 1e-10); // CGSO times the default width
    EXPECT_NE(netlist.find("ZENER_DIODE vars: IS="), std::string::npos) << netlist;
    const standin::EngineOutcome reference = Reference(deck, {"@rl[i]"});
    ASSERT_EQ(reference.status, "Complete");
    const standin::ResultVector* time = Find(reference.groups.at(0), "time");
    const std::vector<double> ourTime = Data(group, "time");
    for (const auto& [label, theirs] :
         {std::pair<std::string, std::string>{"d", "d"}, {"z", "z"}, {"RL[i]", "@rl[i]"}}) {
        SCOPED_TRACE(label);
        EXPECT_LE(WaveError(ourTime, Data(group, labels_.at(label)), time->values,
                            Find(reference.groups[0], theirs)->values),
                  kPiecewiseTolerance);
    }
}

// The piecewise-linear Zener follows the SPICE model it was fitted to: at every current of its working
// range, forward from 1 mA and in breakdown from the 5 mA test current, to 1 A, its voltage is within
// kZenerVolts of the exponential model's.
TEST_F(QuellinRunTest, PiecewiseLinearZenerFollowsTheSpiceModel) {
    const std::vector<std::string> model = {".SUBCKT ZENER 1 2", "Dx 1 2 DZ5V1",
                                            ".MODEL DZ5V1 D IS=1e-14 BV=5.1 IBV=5m RS=0.5", ".ENDS ZENER"};
    std::string parameters;
    ASSERT_TRUE(ExtractZenerParameters("ZENER", "subckt", model, parameters)) << MessageLog();
    // the current as the sweep of a source, the voltage across the device
    const auto sweep = [&](const std::string& device) {
        std::vector<std::string> lines = {"* I-V", "I1 0 a DC 0", device, ".dc I1 -1 1 1m"};
        std::ifstream library(CORVANE_STANDIN_SIM_DIR "/lib/quellin-primitives.lib");
        for (std::string line; std::getline(library, line);) lines.push_back(line);
        lines.insert(lines.end(), model.begin(), model.end());
        lines.push_back(".end");
        const standin::EngineOutcome outcome =
            standin::RunEngine(CORVANE_STANDIN_SIM_DIR "/bin/cvngspice", lines, "", {});
        EXPECT_EQ(outcome.status, "Complete");
        std::vector<std::vector<double>> curve; // the swept current (the group's scale) and the voltage
        if (!outcome.groups.empty() && Find(outcome.groups[0], "a"))
            curve = {outcome.groups[0].vectors.at(0).values, Find(outcome.groups[0], "a")->values};
        return curve;
    };
    const auto piecewise = sweep("Xz a 0 ZENER_DIODE params: " + parameters);
    const auto spice = sweep("Xz a 0 ZENER");
    ASSERT_EQ(piecewise.size(), 2u);
    ASSERT_EQ(spice.size(), 2u);
    ASSERT_EQ(piecewise[1].size(), spice[1].size());
    int compared = 0;
    for (std::size_t i = 0; i < spice[0].size(); ++i) {
        const double current = spice[0][i];
        if (current > -5e-3 && current < 1e-3) continue; // leakage and knee: outside the working range
        EXPECT_NEAR(piecewise[1][i], spice[1][i], kZenerVolts) << "at " << current << " A";
        ++compared;
    }
    EXPECT_GT(compared, 1900);
}

// The power MOSFET's equivalent follows the SPICE model it was fitted to, N and P channel, a model card and a
// subcircuit with a body diode of its own: its output characteristics at gate drives from 5 to 10 V and drain
// voltages to 20 V, and the body diode's forward current with the gate shorted.
TEST_F(QuellinRunTest, PowerMosfetEquivalentFollowsTheSpiceModel) {
    const struct {
        std::string name;
        bool pChannel;
        std::vector<std::string> model;
    } cases[] = {
        {"level-1 model",
         false,
         {".SUBCKT MOSFET 1 2 3", "Mx 1 2 3 3 PWRN",
          ".MODEL PWRN NMOS LEVEL=1 VTO=3 KP=20 RS=5m RD=5m LAMBDA=0.01 CGSO=1n CGDO=0.2n", ".ENDS MOSFET"}},
        {"subcircuit with a body diode",
         false,
         {".SUBCKT MOSFET 1 2 3", "M1 9 2 3 3 MM", "RD 1 9 20m", "DB 3 1 DBODY", "CGD 2 1 500p",
          ".MODEL MM NMOS LEVEL=1 VTO=2.5 KP=8 LAMBDA=0.005", ".MODEL DBODY D IS=1e-12 N=1.1 RS=10m CJO=1n",
          ".ENDS MOSFET"}},
        {"P channel",
         true,
         {".SUBCKT MOSFET 1 2 3", "Mx 1 2 3 3 PWRP",
          ".MODEL PWRP PMOS LEVEL=1 VTO=-2.8 KP=12 RS=10m RD=10m LAMBDA=0.01 CBD=1n CGSO=10u CGDO=2u",
          ".ENDS MOSFET"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string parameters;
        ASSERT_TRUE(ExtractMosfetParameters("MOSFET", "subckt", "1,2,3", parameters, c.model, c.pChannel))
            << MessageLog();
        // the drain source's current over the sweep (negative voltages for the P channel)
        const auto sweep = [&](const std::string& device, const std::string& dc) {
            std::vector<std::string> lines = {"* I-V", "Vd d 0 0", "Vg g 0 0", device, dc};
            std::ifstream library(CORVANE_STANDIN_SIM_DIR "/lib/quellin-primitives.lib");
            for (std::string line; std::getline(library, line);) lines.push_back(line);
            lines.insert(lines.end(), c.model.begin(), c.model.end());
            lines.push_back(".end");
            const standin::EngineOutcome outcome =
                standin::RunEngine(CORVANE_STANDIN_SIM_DIR "/bin/cvngspice", lines, "", {});
            EXPECT_EQ(outcome.status, "Complete");
            const standin::ResultVector* current =
                outcome.groups.empty() ? nullptr : Find(outcome.groups[0], "vd#branch");
            return current ? current->values : std::vector<double>();
        };
        const std::string equivalent = "X1 d g 0 " +
                                       std::string(c.pChannel ? "PWR_PMOS_SPICE" : "PWR_NMOS_SPICE") +
                                       " params: " + parameters;
        // the output characteristics, and the body diode with the gate shorted
        for (const std::string dc :
             {c.pChannel ? ".dc Vd 0 -20 -0.1 Vg -5 -10 -1" : ".dc Vd 0 20 0.1 Vg 5 10 1",
              c.pChannel ? ".dc Vd 0 1 0.005" : ".dc Vd 0 -1 -0.005"}) {
            SCOPED_TRACE(dc);
            const std::vector<double> piecewise = sweep(equivalent, dc), spice = sweep("X1 d g 0 MOSFET", dc);
            ASSERT_EQ(piecewise.size(), spice.size());
            ASSERT_FALSE(spice.empty());
            double largest = 0, worst = 0;
            for (const double current : spice) largest = std::max(largest, std::abs(current));
            for (std::size_t i = 0; i < spice.size(); ++i)
                worst = std::max(worst, std::abs(piecewise[i] - spice[i]) / largest);
            EXPECT_LE(worst, kMosfetCurrent) << parameters;
        }
    }
}

// The bundled examples whose "* Engines:" line names the Quellin mode run in it, the power MOSFETs of the
// synchronous buck converter with their fitted parameters.
TEST_F(QuellinRunTest, TransientExamplesRunInQuellinMode) {
    for (const auto& example : testing_support::FilesWithExtension(CORVANE_EXAMPLES, ".cir")) {
        const std::vector<std::string> engines = testing_support::ExampleEngines(example);
        if (std::find(engines.begin(), engines.end(), "quellin") == engines.end()) continue;
        const std::string name = example.stem().string();
        SCOPED_TRACE(name);
        const std::string group = RunQuellin(name, ReadFile(example.string()));
        EXPECT_TRUE(group.starts_with("quellin_tran")) << group;
        for (const auto& [label, vector] : labels_) EXPECT_FALSE(Data(group, vector).empty()) << label;
        // what the plot asked for and the time: no numbered nodes, nodes inside primitives or sensors
        EXPECT_EQ(Vectors(group).size(), labels_.size() + 1)
            << ::testing::PrintToString(ListReply("Vectors " + group));
    }
}

// Quellin mode drops what its diode primitive does not model (junction capacitance, transit time), so the
// diode's recovery and the ringing it starts differ a little from Corvane mode's: under 0.2 % of a wave's
// range for the buck converter. The synchronous buck converter's MOSFETs are fitted equivalents: its output
// and inductor current agree within 0.1 %, and its switching node's 20 ns edges fall between the Quellin
// run's points. 3 % leaves room for that, while a wrong source, switch or filter value moves whole waves by
// far more.
constexpr double kModeTolerance = 0.03;

TEST_F(QuellinRunTest, SwitchingExamplesGiveTheSameWavesInBothModes) {
    const struct {
        std::string name;
        std::set<std::string> skipped; // switching nodes whose edges fall between the Quellin run's points
    } examples[] = {{"buck-converter", {}}, {"sync-buck", {"sw"}}};
    for (const auto& [name, skipped] : examples) {
        SCOPED_TRACE(name);
        const std::string deck = ReadFile(std::string(CORVANE_EXAMPLES) + "/" + name + ".cir");
        const std::string quellin = RunQuellin(name + "-q", deck);
        const std::map<std::string, std::string> quellinLabels = labels_;
        const std::string netlist = Convert(name + "-c", deck, false);
        TRunSimulation_Corvane runner(netlist, netlist + ".err");
        ASSERT_TRUE(runner.Run()) << runner.ErrorText;
        EXPECT_EQ(runner.Status, TSimulatorStatus::Complete) << MessageLog();
        const std::string corvane = Groups().back();
        const std::map<std::string, std::string> corvaneLabels = GraphLabels(netlist);
        ASSERT_FALSE(quellinLabels.empty());
        const std::vector<double> quellinTime = Data(quellin, "time"), corvaneTime = Data(corvane, "time");
        for (const auto& [label, vector] : quellinLabels) {
            SCOPED_TRACE(label);
            ASSERT_TRUE(corvaneLabels.contains(label));
            if (skipped.contains(label)) continue;
            const double error = WaveError(quellinTime, Data(quellin, vector), corvaneTime,
                                           Data(corvane, corvaneLabels.at(label)));
            EXPECT_LE(error, kModeTolerance);
        }
    }
}

} // namespace
} // namespace corvane::testing
