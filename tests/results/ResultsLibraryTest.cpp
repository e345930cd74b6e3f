/*
 * Tests how the results library is loaded from the bin folder of a private installation. The
 * fixture points the host's simulator server at a fresh installation and frees any loaded library
 * both before and after each test. A test copies a fake library in, calls GetResultsTable, and
 * compares the host panel's records with the pair of texts that a failed initialisation writes.
 * Within one test, a FreeResultsLibrary call between placements makes the next GetResultsTable
 * call load again.
 */
#include "results/CorvaneInterface.h"
#include "standins/host/StandInHost.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

// An installation of the test's own, whose bin folder gets one of the fake results libraries.
class ResultsLibrary : public ::testing::Test {
protected:
    ResultsLibrary() {
        // A table, once initialised, is kept. Freeing it here and in the destructor stops a
        // library loaded by another test from answering this one's calls.
        FreeResultsLibrary();
        host_.LoadSimServer()->Options->InstallPath = installation_;
    }
    ~ResultsLibrary() override { FreeResultsLibrary(); }

    void PlaceLibrary(const std::string& library) {
        std::filesystem::copy_file(library, installation_ + "bin/" + srd::kLibraryFileName);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& record : host_.Workspace->Panel->Records) texts.push_back(record.Text);
        return texts;
    }
    std::vector<std::string> InitFailure(int code) const {
        // Each failed initialisation adds two records: the common failure text, then the error
        // text of its code.
        return {kResultsInitFailedText, ResultsErrorText(code)};
    }

    testing::PrivateEnvironment environment_;
    // Members are initialised in declaration order, so environment_ exists before the installation
    // is made inside it.
    std::string installation_ = environment_.MakeInstallation("sim", "", "");
    standin::TStandInHost host_;
};

TEST_F(ResultsLibrary, AMissingLibraryOrExportReportsCode1) {
    EXPECT_EQ(GetResultsTable(nullptr), nullptr);
    EXPECT_EQ(Messages(), InitFailure(srd::kConnectionClosed));

    PlaceLibrary(FAKE_LIBRARY_WITHOUT_EXPORT);
    FreeResultsLibrary();
    EXPECT_EQ(GetResultsTable(nullptr), nullptr);
    // Two failures of two records each give 4.
    EXPECT_EQ(Messages().size(), 4u);
    EXPECT_EQ(Messages().back(), ResultsErrorText(srd::kConnectionClosed));
    EXPECT_FALSE(TcvInterfaceWrapper(nullptr).Connect());
}

TEST_F(ResultsLibrary, AFailedInitialisationIsReportedAndTriedAgain) {
    PlaceLibrary(FAKE_LIBRARY);
    {
        // The variable is restored when the scope ends. While it is set, initialisation fails with
        // the bad-version code, whose text is checked word for word below.
        testing::ScopedVariable init("FAKE_CVRDIF_INIT", "4");
        EXPECT_EQ(GetResultsTable(nullptr), nullptr);
        EXPECT_EQ(Messages(), InitFailure(srd::kBadVersion));
        EXPECT_EQ(Messages().back(), "SRDE_BadVersion:             Interface version is not compatible ");
    }
    {
        testing::ScopedVariable init("FAKE_CVRDIF_INIT", "null-entry");
        EXPECT_EQ(GetResultsTable(nullptr), nullptr);
        EXPECT_EQ(Messages().back(), ResultsErrorText(srd::kConnectionClosed));
    }
    // With the variable gone, the same library now initialises.
    const srd::FunctionTable* table = GetResultsTable(nullptr);
    ASSERT_NE(table, nullptr);
    {
        testing::ScopedVariable init("FAKE_CVRDIF_INIT", "4");
        EXPECT_EQ(GetResultsTable(nullptr), table) << "once initialised, the table is kept";
    }
    // Only the two failed attempts left records, 2 × 2 = 4. The successful load and the kept table
    // add none.
    EXPECT_EQ(Messages().size(), 4u);
}

TEST_F(ResultsLibrary, NothingIsLoadedWithoutAValidInstallation) {
    PlaceLibrary(FAKE_LIBRARY);
    host_.Client->LoadedServers.clear();
    // The library was placed in the fixture's installation, but the server now points at a folder
    // that does not exist, so nothing is found.
    host_.LoadSimServer()->Options->InstallPath = environment_.Path() + "/nowhere/";
    EXPECT_EQ(GetResultsTable(nullptr), nullptr);
    EXPECT_EQ(Messages(), InitFailure(srd::kConnectionClosed));
}

} // namespace
} // namespace corvane
