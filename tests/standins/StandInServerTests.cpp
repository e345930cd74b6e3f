// The running stand-in simulator, driven through cvcommand and scripts and read through its socket.
#include "tests/standins/StandInFixture.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace corvane::testing {
namespace {

// One volt is applied through 1 kΩ into 1 µF, so the time constant is 1 ms; the pulse stays high
// past the 2 ms end of the transient analysis.
constexpr char kRcDeck[] =
    "* RC\r\n"
    "V1 in 0 PULSE 0 1 0 1n 1n 10m 20m\r\n"
    "R1 in out 1k\r\n"
    "C1 out 0 1u\r\n"
    ".tran 10u 2m\r\n"
    ".PRINT tran V(OUT)\r\n"
    ".GRAPH OUT analysis=\"tran\" curveLabel=\"OUT\" xLog=\"auto\" yLog=\"auto\" nowarn=true \r\n"
    ".PRINT tran I(R1#P)\r\n"
    ".END\r\n";

class StandInServerTest : public StandInFixture {
protected:
    // The lines of a Corvane run script as the plug-in writes it, with the status in status.txt.
    std::vector<std::string> RunLines(const std::string& netlist) const {
        // Errors are copied into <netlist>.err, and the status after the run is echoed into
        // status.txt.
        return {"ClearMessageWindow",
                "RedirectMessages dup " + Quote(netlist + ".err"),
                "Run /noerr " + Quote(netlist),
                "RedirectMessages flush",
                "RedirectMessages off",
                "Let simulator_status = GetSimulatorStatus()",
                "  Echo /file   " + Quote(File("status.txt")) + " {simulator_status}"};
    }
};

TEST_F(StandInServerTest, SimulatesAndServesTheResults) {
    const std::string netlist = WriteFile("rc.net", kRcDeck);
    RunScript(RunLines(netlist));
    EXPECT_EQ(ReadFile(File("status.txt")), "Complete\n");
    EXPECT_EQ(ReadFile(netlist + ".err"), "");
    EXPECT_EQ(Groups(), (std::vector<std::string>{"global", "tran1"}));
    const std::vector<VectorInfo> vectors = Vectors("tran1");
    std::map<std::string, VectorInfo> byName;
    for (const VectorInfo& vector : vectors) byName[vector.name] = vector;
    // The group must list five distinct names; the reply is printed when it does not.
    ASSERT_EQ(byName.size(), 5u) << ::testing::PrintToString(ListReply("Vectors tran1"));
    EXPECT_EQ(vectors[0].name, "time");
    EXPECT_FALSE(vectors[0].hasX);
    for (const char* name : {"OUT", "in", "R1#P", "V1#P"}) {
        EXPECT_TRUE(byName[name].hasX) << name;
        EXPECT_EQ(byName[name].xIndex, 0u) << name;
        // Every other vector uses time, at index 0, as its x and has as many points as time does.
        EXPECT_EQ(byName[name].points, vectors[0].points) << name;
        EXPECT_FALSE(byName[name].complex) << name;
    }
    EXPECT_EQ(byName["OUT"].physicalType, "PT_VOLT");
    EXPECT_EQ(byName["R1#P"].physicalType, "PT_AMP");
    EXPECT_EQ(byName["time"].physicalType, "PT_SECOND");
    const std::vector<double> time = Data("tran1", "time");
    // The lower-case names find OUT and R1#P, which are listed in upper case.
    const std::vector<double> out = Data("tran1", "out");
    const std::vector<double> current = Data("tran1", "r1#p");
    ASSERT_EQ(time.size(), vectors[0].points);
    ASSERT_EQ(out.size(), time.size());
    EXPECT_NEAR(time.back(), 2e-3, 1e-12);
    // At 2 ms, which is two time constants, the output is 1 − e⁻² ≈ 0.865 V.
    EXPECT_NEAR(out.back(), 1 - std::exp(-2.0), 0.01);
    // The resistor carries the rest of the 1 V across 1 kΩ: about (1 − 0.865)/1000 ≈ 0.135 mA.
    EXPECT_NEAR(current.back(), (1 - out.back()) / 1000, 1e-6);
    EXPECT_EQ(Request("Vectors nothing"), "ERROR 6\n");
    EXPECT_EQ(Request("Data tran1\tnothing"), "ERROR 11\n");
    EXPECT_EQ(Request("Whatever"), "Unknown request: Whatever\n");

    // A second run adds tran2; the graph sheet the first run opened is closed by the loop.
    RunScript({"while GetCurrentGraph() <> '-1'", "    CloseGraphSheet", "endwhile",
               "Let g = GetCurrentGraph()", "Echo /file " + Quote(File("graph.txt")) + " {g}",
               "Run /noerr " + Quote(netlist)});
    // "-1" means that no graph sheet is left open.
    EXPECT_EQ(ReadFile(File("graph.txt")), "-1\n");
    EXPECT_EQ(Groups(), (std::vector<std::string>{"global", "tran1", "tran2"}));
    std::string listing;
    EXPECT_EQ(RunProgram({Program("cvcommand"), "-list-groups"}, &listing), 0);
    // The -list-groups listing gives each vector as name, type, real or complex, point count and x
    // vector, separated by tabs.
    EXPECT_NE(listing.find("tran2\n  time\tPT_SECOND\treal\t"), std::string::npos) << listing;
    EXPECT_NE(
        listing.find("  R1#P\tPT_AMP\treal\t" + std::to_string(vectors[0].points) + " points\tx: time\n"),
        std::string::npos)
        << listing;
    // ngspice gives no resistor current in AC: the vector is left out, and the log says so.
    RunScript({"Run /noerr " +
               Quote(WriteFile("ac.net",
                               "V1 in 0 AC 1\r\nR1 in 0 1k\r\n.ac dec 2 1 10\r\n.PRINT ac IM(R1#P)\r\n"))});
    EXPECT_EQ(Groups(), (std::vector<std::string>{"global", "tran1", "tran2", "ac1"}));
    // Three vectors remain in ac1 once R1#P is left out.
    EXPECT_EQ(Vectors("ac1").size(), 3u);
    EXPECT_NE(MessageLog().find("Warning: no values for R1#P in this ac analysis\n"), std::string::npos);
    // Asked for in another analysis only: left out without a word.
    RunScript(
        {"ClearMessageWindow",
         "Run /noerr " + Quote(WriteFile("ac-tran.net", "V1 in 0 AC 1\r\nR2 in 0 1k\r\n.ac dec 2 1 10\r\n"
                                                        ".PRINT tran I(R2#P)\r\n"))});
    EXPECT_EQ(Vectors("ac2").size(), 3u);
    // R2#P is printed only for tran, which this deck does not run, so the log must not name it at
    // all.
    EXPECT_EQ(MessageLog().find("R2#P"), std::string::npos) << MessageLog();
    RunScript({"DelGroup ac2"});
    RunScript({"DelGroup ac1", "DelGroup tran1"});
    // Deleting the groups one at a time, and two in one script, leaves only global and tran2.
    EXPECT_EQ(Groups(), (std::vector<std::string>{"global", "tran2"}));
    RunScript({"DelGroup /all"});
    EXPECT_EQ(Groups(), (std::vector<std::string>{"global"}));
}

// A swept parameter and a swept bias under an AC analysis at one frequency give one group over the swept
// value, with what the scripts read of it: the pin currents of instances with pin names, a current source's
// current, and the charge integrated over the bias.
TEST_F(StandInServerTest, SweepsOfAParameterAndABiasRunEveryPoint) {
    // R2 is a subcircuit instance with pin names P and N, so its pin current can be read as R2#P;
    // the three rtop values are swept under one DC analysis.
    const std::string divider =
        WriteFile("divider.net", "* divider\nV1 in 0 10\nI1 0 in 1m\nR1 in out {rtop}\n"
                                 "X$R2 out 0 RES : R=1k pinnames: P N\n.subckt RES 1 2\n"
                                 "R1 1 2 {r}\n.ends\n.DC PARAM=rtop LIST 1k 3k 9k\n");
    RunScript({"Run /noerr " + Quote(divider), "Let v = :out", "Let i = :R2#P", "Let s = :I1#P",
               "Echo /file " + Quote(File("dc.txt")) + " {v} / {i} / {s} / {ref(:out)}"});
    // With 10 V across rtop and 1 kΩ, out = 10·1k/(rtop+1k) gives 5, 2.5 and 1 V; R2 then carries
    // out/1k; I1 stays at 1 mA; and ref gives the swept values.
    EXPECT_EQ(ReadFile(File("dc.txt")),
              "5, 2.5, 1 / 0.005, 0.0025, 0.001 / 0.001, 0.001, 0.001 / 1000, 3000, 9000\n")
        << MessageLog();
    EXPECT_EQ(Groups().back(), "dc1");
    // A reverse-biased junction: C = CJO/sqrt(1+V/VJ), the AC current 2*PI*f*C, the charge from 0 V on
    // 2*CJO*VJ*(sqrt(1+V/VJ)-1), 100 pC at 1.25 V.
    const std::string junction = WriteFile("junction.net", "* junction\nV3 a 0 0 AC 1\nD1 0 a DJ\n"
                                                           ".MODEL DJ D(CJO=100p VJ=1 M=0.5)\n"
                                                           ".AC DEVICE=V3 LIN 301 0 3 F=1meg\n");
    // V3 sweeps from 0 to 3 V in 301 points, so index 0 is 0 V and index 300 is 3 V; dividing the
    // AC current by 2π·1 MHz gives the capacitance.
    RunScript({"Run /noerr " + Quote(junction), "Let c = mag(v3#n)/2/PI/1meg",
               "Let q = integ(mag(v3#n))/2/PI/1meg",
               "Echo /file " + Quote(File("ac.txt")) + " {c[0]} {c[300]} {q[300]} {XFromY(q, 1e-10)}"});
    std::istringstream values(ReadFile(File("ac.txt")));
    double first = 0, last = 0, charge = 0, bias = 0;
    values >> first >> last >> charge >> bias;
    // C = 100p/√(1+0) = 100 pF at 0 V.
    EXPECT_NEAR(first, 100e-12, 1e-13) << MessageLog();
    // C = 100p/√(1+3) = 50 pF at 3 V.
    EXPECT_NEAR(last, 50e-12, 5e-14);
    // Q = 2·100p·1·(√4 − 1) = 200 pC at 3 V.
    EXPECT_NEAR(charge, 200e-12, 1e-13);
    // 100 pC needs √(1+V) − 1 = 0.5, which gives V = 1.25 V.
    EXPECT_NEAR(bias, 1.25, 0.01);
    EXPECT_EQ(Groups().back(), "ac1");
}

TEST_F(StandInServerTest, StatusesOfFailedRuns) {
    // A Q device with only two nodes makes a netlist error, and the error text repeats the line in
    // lower case.
    const std::string bad = WriteFile("bad.net", "V1 in 0 1\r\nQ5 a b\r\n.tran 1u 1m\r\n");
    const std::string missing = File("missing.net");
    RunScript({"Let s = GetSimulatorStatus()", "Echo /file " + Quote(File("before.txt")) + " {s}"});
    // Before any run, the status is None.
    EXPECT_EQ(ReadFile(File("before.txt")), "None\n");
    RunScript(RunLines(bad));
    EXPECT_EQ(ReadFile(File("status.txt")), "NetlistErrors\n");
    const std::string errors = ReadFile(bad + ".err");
    EXPECT_NE(errors.find("q5 a b"), std::string::npos) << errors;
    RunScript(RunLines(missing));
    EXPECT_EQ(ReadFile(File("status.txt")), "NetlistErrors\n");
    EXPECT_EQ(ReadFile(missing + ".err"), "Error: Cannot open " + missing + "\n");
    // A megabyte of garbage, and the simulator goes on serving.
    std::string garbage;
    // The bytes cycle through values 1 to 251, so none is zero, until 1 << 20 = 1048576 bytes are
    // written.
    for (unsigned i = 0; garbage.size() < 1 << 20; ++i) garbage += static_cast<char>(i * 7919u % 251u + 1u);
    RunScript(RunLines(WriteFile("garbage.net", garbage)));
    EXPECT_EQ(ReadFile(File("status.txt")), "NetlistErrors\n");
    EXPECT_NE(ReadFile(File("garbage.net.err")), "");
    // A good deck after the failures still completes, which shows the simulator kept serving.
    RunScript(RunLines(WriteFile("rc.net", kRcDeck)));
    EXPECT_EQ(ReadFile(File("status.txt")), "Complete\n");
}

TEST_F(StandInServerTest, AbortStopsTheRunningSimulationAndIsForgottenWhenIdle) {
    // An abort while nothing runs must not stop the next simulation.
    RunScript({"Echo idle"});
    // Both aborts are sent while nothing is simulating.
    EXPECT_EQ(RunProgram({Program("cvcommand"), "-immediate", "Abort"}), 0);
    EXPECT_EQ(RunProgram({Program("cvcommand"), "-immediate", "AbortQuellin"}), 0);
    const std::string netlist = WriteFile("rc.net", kRcDeck);
    RunScript(RunLines(netlist));
    EXPECT_EQ(ReadFile(File("status.txt")), "Complete\n");

    const std::string slow =
        WriteFile("slow.net", "V1 in 0 SIN 0 1 1k\r\nR1 in out 1k\r\nC1 out 0 1u\r\n.tran 100n 10\r\n");
    // status.txt is removed first, so its absence later shows that the script stopped at the
    // aborted Run.
    std::filesystem::remove(File("status.txt"));
    // Not waited for, since the run is meant to be aborted before its done marker is written.
    RunScript(RunLines(slow), false);
    const std::string progress = standin::GetStandInPaths().progress;
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(progress); }, 30s)) << MessageLog();
    EXPECT_TRUE(ReadFile(progress).starts_with("tran ")) << ReadFile(progress);
    struct stat info {};
    ASSERT_EQ(::lstat(progress.c_str(), &info), 0);
    // The progress file may be read and written by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const int id = StandInId();
    // A child process shows that the engine is running when the abort is sent.
    ASSERT_FALSE(ChildrenOf(id).empty());
    EXPECT_EQ(RunProgram({Program("cvcommand"), "-immediate", "Abort"}), 0);
    // The simulation would run for minutes: its engine gone within the bound shows the abort.
    EXPECT_TRUE(
        Eventually([&] { return ChildrenOf(id).empty() && !std::filesystem::exists(progress); }, 30s));
    EXPECT_TRUE(Eventually([&] { return MessageLog().find("Simulation aborted") != std::string::npos; }, 5s));
    EXPECT_FALSE(std::filesystem::exists(File("status.txt"))) << "the aborted script went on";

    // The abort was used up: the next run completes.
    RunScript(RunLines(netlist));
    EXPECT_EQ(ReadFile(File("status.txt")), "Complete\n");
}

TEST_F(StandInServerTest, PreProcessorAndAMissingQuellinDeck) {
    const std::string in =
        WriteFile("in.cir", "MYSUB\r\nXx 1 2 MYSUB VARS: GAIN=5\r\n.SUBCKT MYSUB 1 2 VARS: GAIN=1\r\n"
                            "R1 1 2 {GAIN}k\r\n+ TC1=0\r\n.ENDS MYSUB\r\n.END\r\n");
    const std::string deck = File("a.deck");
    RunScript({"PreProcessNetlist " + Quote(in) + " " + Quote(File("out.cir")),
               "RunQuellin /remote " + Quote(deck), "Let s = GetSimulatorStatus()",
               "Echo /file " + Quote(File("status.txt")) + " {s}"});
    // The output has LF line ends, the instance's GAIN=5 replaces the default in {GAIN}k, the VARS
    // are dropped from the .SUBCKT line, and the "+" continuation is joined onto its line.
    EXPECT_EQ(ReadFile(File("out.cir")),
              "MYSUB\nXx 1 2 MYSUB VARS: GAIN=5\n.SUBCKT MYSUB 1 2\nR1 1 2 5k TC1=0\n.ENDS MYSUB\n.END\n");
    // The deck does not exist, so RunQuellin reports it in <deck>.err and the status becomes
    // NetlistErrors.
    EXPECT_EQ(ReadFile(deck + ".err"), "Error: Cannot open " + deck + "\n");
    EXPECT_EQ(ReadFile(File("status.txt")), "NetlistErrors\n");
}

TEST_F(StandInServerTest, VersionInfoFromTheInstallation) {
    RunScript({"Let simulator_version = VersionInfo()",
               "  Echo /file   " + Quote(File("v.txt")) + " {simulator_version[0]}",
               "  Echo /append " + Quote(File("v.txt")) + " {simulator_version[1]}",
               "  Echo /append " + Quote(File("v.txt")) + " {simulator_version[2]}",
               "  Echo /append " + Quote(File("v.txt")) + " {simulator_version[3]}",
               "  Echo /append " + Quote(File("v.txt")) + " {simulator_version[4]}",
               "  Echo /append " + Quote(File("v.txt")) + " {simulator_version[5]}",
               "  Echo /append " + Quote(File("v.txt")) + " {simulator_version[6]}"});
    // The seven entries, at indexes 0 to 6, go in order onto one line each.
    EXPECT_EQ(ReadFile(File("v.txt")), "Corvane\n5.3\nj\nstand-in\nQUELLIN_IF\n5.3j\nngspice-39\n");
}

TEST_F(StandInServerTest, FilesAreNeverWrittenThroughPlantedEntries) {
    const standin::StandInPaths paths = standin::GetStandInPaths();
    const std::string victim = WriteFile("victim.txt", "keep\n");
    for (const std::string* path : {&paths.pid, &paths.messageLog, &paths.progress})
        std::filesystem::create_symlink(victim, *path);
    const std::string answer = File("answer.txt");
    std::filesystem::create_symlink(victim, answer);
    RunScript({"Echo /file " + Quote(answer) + " written", "Echo to the log"});
    EXPECT_EQ(ReadFile(victim), "keep\n");
    EXPECT_EQ(ReadFile(answer), "written\n");
    // Each of these paths must then be a regular file of its own, with mode 0600, and not the
    // planted link.
    for (const std::string* path : {&paths.pid, &paths.messageLog, &paths.lock, &answer}) {
        struct stat info {};
        ASSERT_EQ(::lstat(path->c_str(), &info), 0) << *path;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << *path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << *path;
    }
    // Echo /append goes into the file the script wrote, never through a link put in its place.
    std::filesystem::remove(answer);
    std::filesystem::create_symlink(victim, answer);
    // Not waited for: the refused append is read from the log instead of from the done marker.
    RunScript({"Echo /append " + Quote(answer) + " more"}, false);
    EXPECT_TRUE(Eventually([] { return MessageLog().find("Cannot open") != std::string::npos; }, 10s))
        << MessageLog();
    EXPECT_EQ(ReadFile(victim), "keep\n");
}

// A simulator that takes requests but never answers them (here: stopped) makes the tool give up within its
// time-out instead of waiting for ever, and no second simulator is started in its place.
TEST_F(StandInServerTest, TheToolGivesUpOnASimulatorThatDoesNotAnswer) {
    RunScript({"Echo started"});
    const int id = StandInId();
    // The stopped process keeps its socket and id but answers nothing.
    ASSERT_EQ(::kill(id, SIGSTOP), 0);
    const auto ask = [&](const std::vector<std::string>& request) {
        std::vector<std::string> arguments{Program("cvcommand")};
        arguments.insert(arguments.end(), request.begin(), request.end());
        const auto start = std::chrono::steady_clock::now();
        // Each call must end with exit status 1 within the request time-out plus 5 s; request[1]
        // names the call in the message.
        EXPECT_EQ(RunProgram(arguments), 1) << request[1];
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(standin::kRequestTimeoutSeconds + 5));
    };
    ask({"-immediate", "Abort"});
    ask({"-launch", "Execute", File("never")});
    // Connections the stopped simulator never takes fill its backlog: then connecting itself waits.
    std::vector<int> waiting;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, standin::GetStandInPaths().socket.c_str());
    // Non-blocking connects succeed while the backlog has room; the first one that fails shows
    // that the backlog is full, and 1000 bounds the loop.
    for (bool full = false; !full && waiting.size() < 1000;) {
        waiting.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        full = ::connect(waiting.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    }
    ask({"-launch", "Execute", File("never")});
    for (int fd : waiting) ::close(fd);
    // The pid file is unchanged, so no second simulator took the place of the stopped one.
    EXPECT_EQ(StandInId(), id);
    ::kill(id, SIGCONT);
}

// A script the simulator cannot carry out leaves its reason in its failure marker, beside the script.
TEST_F(StandInServerTest, AnAbandonedScriptLeavesItsReasonBesideIt) {
    const std::string script = File("broken.cvscr");
    // The script is written directly, without a done marker; its second line is an unknown
    // command.
    std::ofstream(script) << "Echo fine\r\nFrobnicate now\r\nEcho /file " << Quote(File("after.txt"))
                          << " x\r\n";
    ASSERT_EQ(RunProgram({Program("cvcommand"), "-launch", "Execute", File("broken")}), 0);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(File("broken.failed")); }, 30s))
        << MessageLog();
    EXPECT_EQ(ReadFile(File("broken.failed")),
              "Error in " + script + " line 2: Unknown command: Frobnicate\n");
    // The line after the error was not carried out.
    EXPECT_FALSE(std::filesystem::exists(File("after.txt")));
    ASSERT_EQ(RunProgram({Program("cvcommand"), "-launch", "Execute", File("absent")}), 0);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(File("absent.failed")); }, 30s))
        << MessageLog();
    // A script that does not exist leaves its own marker beside the path it was looked for at.
    EXPECT_EQ(ReadFile(File("absent.failed")), "Error: cannot open script " + File("absent.cvscr") + "\n");
}

TEST_F(StandInServerTest, SigtermRemovesSocketLockAndLog) {
    RunScript({"Echo started"});
    const standin::StandInPaths paths = standin::GetStandInPaths();
    const int id = StandInId();
    ASSERT_GT(id, 0);
    ::kill(id, SIGTERM);
    ASSERT_TRUE(Eventually([id] { return !Alive(id); }, 5s));
    // After SIGTERM, none of the simulator's socket, lock, log or pid file remain.
    for (const std::string* path : {&paths.socket, &paths.lock, &paths.messageLog, &paths.pid})
        EXPECT_FALSE(std::filesystem::exists(*path)) << *path;
}

} // namespace
} // namespace corvane::testing
