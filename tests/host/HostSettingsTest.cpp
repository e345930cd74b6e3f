/*
 * Tests how host settings are found. The preference folder comes through a platform interface the
 * fixture replaces with a fake rooted in a temporary folder. Display and close graph flags come
 * either from the loaded Sim server's options or from TevSim.ini. Spice designators are built from
 * a component's current SIM implementation. TStandInHost supplies the host client and its Sim
 * server, loaded, startable or neither, and records every start request. SetPreferencePlatform
 * must be called before any folder lookup and again to drop a cached folder name.
 */
#include "host/HostSettings.h"

#include "standins/host/IniFile.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace corvane {
namespace {

using namespace standin;
namespace fs = std::filesystem;

// A platform whose registry, program folder and settings root the test decides.
struct TFakePlatform final : IPreferencePlatform {
    // Each override returns its field as set by the test.
    std::optional<std::string> PreferenceLocationFromRegistry() const override { return Registry; }
    std::string HostProgramFolder() const override { return ProgramFolder; }
    std::string UserSettingsFolder() const override { return SettingsRoot; }

    std::optional<std::string> Registry;
    std::string ProgramFolder;
    std::string SettingsRoot;
};

// Each test gets its own settings root and a fresh preference folder name.
class HostSettingsTest : public ::testing::Test {
protected:
    // A random folder name keeps repeated or parallel runs apart. The platform is installed only
    // after its folders are set.
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvane-settings-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        platform.SettingsRoot = root.string();
        platform.ProgramFolder = (root / "program").string();
        SetPreferencePlatform(&platform);
    }
    void TearDown() override {
        // platform is a member of this fixture, so the pointer is withdrawn before the fixture and
        // its folder go away.
        SetPreferencePlatform(nullptr);
        fs::remove_all(root);
    }

    // Writes to whatever file name the current platform gives. The temporary stream closes at the
    // end of the statement, so the text is on disk before the next lookup.
    void WriteSettingsFile(const std::string& text) { std::ofstream(GetSimSettingsFileName()) << text; }

    fs::path root;
    TFakePlatform platform;
};

// With no host client, every getter gives nothing, graphs display by default, and closing graphs
// is off.
TEST_F(HostSettingsTest, WithoutAHostClient) {
    ASSERT_EQ(GetHostClient(), nullptr);
    EXPECT_TRUE(DisplayGraphsEnabled());
    EXPECT_FALSE(CloseGraphsEnabled());
    EXPECT_FALSE(GetSimServerModule());
    EXPECT_FALSE(GetCorvaneOptions());
    EXPECT_FALSE(GetSimSettingsReader());
}

// While the server is loaded its options decide, and with no options object the answer falls back
// to true.
TEST_F(HostSettingsTest, DisplayGraphsFromTheLoadedServer) {
    TStandInHost host;
    auto server = host.LoadSimServer();
    WriteSettingsFile("[Corvane]\nDisplayGraphs=1\n"); // not consulted while the server is loaded
    server->Options->DisplayGraphs = false;
    EXPECT_FALSE(DisplayGraphsEnabled());
    server->Options->DisplayGraphs = true;
    EXPECT_TRUE(DisplayGraphsEnabled());
    server->Options.Reset();
    EXPECT_TRUE(DisplayGraphsEnabled())
        << "a loaded server without settings object shows graphs in the simulator";
}

// A server that could start but is not loaded is left alone. The file is read instead, with
// section, key and value matched in any case and spaces around "=". With no file the answer is
// false.
TEST_F(HostSettingsTest, DisplayGraphsFromTheSettingsFileWithoutStartingTheServer) {
    TStandInHost host;
    host.AllowSimServerStart()->Options->DisplayGraphs = true;
    EXPECT_FALSE(DisplayGraphsEnabled()) << "no settings file: default false";
    WriteSettingsFile("[Other]\nDisplayGraphs=1\n[corvane]\ndisplaygraphs = True\n");
    EXPECT_TRUE(DisplayGraphsEnabled());
    WriteSettingsFile("[Corvane]\nInstallPath=/opt/corvane\nDisplayGraphs=0\n");
    EXPECT_FALSE(DisplayGraphsEnabled());
    EXPECT_TRUE(host.Client->StartRequests.empty());
}

// CloseGraphs, unlike DisplayGraphs, starts the server and takes its value, so the file's
// CloseGraphs=0 has no effect.
TEST_F(HostSettingsTest, CloseGraphsStartsTheServer) {
    TStandInHost host;
    host.AllowSimServerStart()->Options->CloseGraphs = true;
    WriteSettingsFile("[Corvane]\nCloseGraphs=0\n");
    EXPECT_TRUE(CloseGraphsEnabled());
    EXPECT_EQ(host.Client->StartRequests, std::vector<std::string>{"Sim"});
    EXPECT_TRUE(GetLoadedSimServerModule());
}

// With a server that cannot start, each of the three lookups sends its own start request.
TEST_F(HostSettingsTest, AServerThatCannotStartGivesNone) {
    TStandInHost host;
    EXPECT_FALSE(GetSimServerModule());
    EXPECT_FALSE(GetSimOptions());
    EXPECT_FALSE(CloseGraphsEnabled());
    EXPECT_EQ(host.Client->StartRequests.size(), 3u) << "every lookup tries again";
}

TEST_F(HostSettingsTest, GetCorvaneOptionsComesFromTheSimServer) {
    TStandInHost host;
    auto server = host.LoadSimServer();
    EXPECT_EQ(GetCorvaneOptions().Get(), static_cast<ICorvaneOptions*>(server->Options.Get()));
    EXPECT_TRUE(host.Client->StartRequests.empty());
}

// The default folder name Lumora2004 lies under the settings root and is created by the lookup.
TEST_F(HostSettingsTest, SettingsFileLivesInThePreferenceFolder) {
    const fs::path folder = root / "Lumora2004";
    EXPECT_EQ(GetHostPreferenceFolder(), folder.string());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(GetSimSettingsFileName(), (folder / "TevSim.ini").string());

    // The stand-in's writer for "Sim" and the reader meet in that file.
    TStandInHost host;
    Check(GetSimSettingsWriter()->WriteText(kCorvaneSettingsSection, u"InstallPath", u"/opt/corvane"));
    WideString path;
    Check(GetSimSettingsReader()->ReadText(kCorvaneSettingsSection, u"InstallPath", u"", path));
    EXPECT_EQ(path, u"/opt/corvane");
    // Reads the file independently of the reader to show the value is really on disk under
    // [Corvane].
    EXPECT_EQ(standin::TIniFile::Load(folder / "TevSim.ini").Get("Corvane", "InstallPath"), "/opt/corvane");
}

// An empty settings root gives no folder and no file, so display falls back to false even with a
// host.
TEST_F(HostSettingsTest, WithoutASettingsRootThereIsNoSettingsFile) {
    platform.SettingsRoot = "";
    EXPECT_EQ(GetHostPreferenceFolder(), "");
    EXPECT_EQ(GetSimSettingsFileName(), "");
    TStandInHost host;
    EXPECT_FALSE(DisplayGraphsEnabled());
}

// The registry name takes precedence over PrefFolder.ini, which takes precedence over Lumora2004.
// The chosen name is cached until SetPreferencePlatform is called again.
TEST_F(HostSettingsTest, PreferenceFolderNameIsResolvedOncePerProcess) {
    platform.SettingsRoot = (root / "roaming").string();
    fs::create_directories(root / "program" / "System");
    std::ofstream(root / "program" / "System" / "PrefFolder.ini")
        << "[Preference Location]\nApplication=FromIni\n";

    SetPreferencePlatform(&platform);
    EXPECT_EQ(GetHostPreferenceFolder(), (root / "roaming" / "FromIni").string());
    EXPECT_TRUE(fs::is_directory(root / "roaming" / "FromIni"));

    platform.Registry = "FromRegistry";
    EXPECT_EQ(GetHostPreferenceFolder(), (root / "roaming" / "FromIni").string()) << "the name is cached";
    SetPreferencePlatform(&platform);
    EXPECT_EQ(GetHostPreferenceFolder(), (root / "roaming" / "FromRegistry").string());

    platform.Registry.reset();
    fs::remove(root / "program" / "System" / "PrefFolder.ini");
    SetPreferencePlatform(&platform);
    EXPECT_EQ(GetHostPreferenceFolder(), (root / "roaming" / "Lumora2004").string());
}

#ifndef _WIN32
// The native platform has no registry. An absolute XDG_CONFIG_HOME is used as it is, a relative
// one falls back to HOME/.config, and the variable is restored afterwards.
TEST(HostSettingsNativeTest, ConfigFolderFollowsXdgElseHome) {
    const auto& platform = NativePreferencePlatform();
    EXPECT_FALSE(platform.PreferenceLocationFromRegistry());
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> savedConfig =
        oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(platform.UserSettingsFolder(), "/tmp/xdg");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(platform.UserSettingsFolder(), std::string(home) + "/.config");
    }
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
#endif

// Only the first characters are compared, in any case. So Q with T3 gives QT3, XU with X7 keeps
// X7, and XU with 7 gives XU7. An empty prefix or designator leaves the designator as it is.
TEST(SpiceDesignatorTest, PrefixGoesInFrontUnlessTheFirstLettersMatch) {
    const struct {
        const char* prefix; // nullptr: no SIM implementation at all
        const char* designator;
        const char* expected;
    } cases[] = {
        {"Q", "Q3", "Q3"}, {"Q", "T3", "QT3"}, {"XU", "X7", "X7"}, {"", "R1", "R1"},   {nullptr, "R1", "R1"},
        {"q", "Q3", "Q3"}, {"Q", "q3", "q3"},  {"Q", "", ""},      {"XU", "7", "XU7"},
    };
    for (const auto& row : cases) {
        auto component = Make<TComponent>(row.designator);
        if (row.prefix) component->SetSpicePrefix(row.prefix);
        EXPECT_EQ(GetSpiceDesignator(component.Get()), row.expected) << row.prefix << " " << row.designator;
    }
    EXPECT_EQ(GetSpiceDesignator(nullptr), "");
}

// Only an implementation named SIM in any case and marked current counts. Parameter names match in
// any case and the first match wins, so "SPICE PREFIX" gives Q, not Z.
TEST(SpiceDesignatorTest, OnlyTheCurrentSimImplementationCounts) {
    auto component = Make<TComponent>("3");
    component->AddImplementation("SIM", false)->AddParameter("Spice Prefix", "X");
    component->AddImplementation("PCB", true)->AddParameter("Spice Prefix", "Y");
    // With no current SIM implementation, the designator stays as written.
    EXPECT_EQ(GetSpiceDesignator(component.Get()), "3");
    EXPECT_FALSE(FindCurrentSimImplementation(component.Get()));

    auto current = component->AddImplementation("sim", true);
    current->AddParameter("Other", "O").AddParameter("SPICE PREFIX", "Q").AddParameter("Spice Prefix", "Z");
    EXPECT_EQ(FindCurrentSimImplementation(component.Get()).Get(),
              static_cast<IModelImplementation*>(current.Get()));
    EXPECT_EQ(GetSpicePrefix(component.Get()), "Q");
    EXPECT_EQ(GetSpiceDesignator(component.Get()), "Q3");
    EXPECT_FALSE(FindImplementationParameter(current.Get(), "Missing"));
    EXPECT_FALSE(FindImplementationParameter(nullptr, "Spice Prefix"));
}

} // namespace
} // namespace corvane
