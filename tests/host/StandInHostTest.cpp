/*
 * Tests the TStandInHost itself, reading back what it records in fields such as Waveforms,
 * ProcessRuns and ViewerLog. The waveform test walks a chart from document open through
 * collection, chart, wave and point, in the order the viewer interfaces need. The other tests
 * check placeholder methods that fail and log a note, server start gating, process-run recording
 * and the rule that only one host may exist at a time.
 */
#include "standins/host/StandInHost.h"

#include "host/api/HostExports.h"
#include "standins/wavora/Wavora.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace standin;

TEST(StandInHostTest, WaveformDocumentsOpenedAsWavedatAreFoundByPath) {
    TStandInHost host;
    // No collection exists before the document is opened.
    EXPECT_FALSE(GetChartCollectionByFilename("/runs/a.sdf"));

    ComPtr<IHostDocument> document;
    Check(host.Client->OpenDocument(u"Wavedat", u"/runs/a.sdf", document.Put()));
    ASSERT_TRUE(document);
    // Collections are found by path ignoring case: "/RUNS/A.SDF" finds "/runs/a.sdf".
    auto collection = GetChartCollectionByFilename("/RUNS/A.SDF");
    ASSERT_TRUE(collection);

    ComPtr<IWavoraChart> chart;
    Check(collection->CreateChart(u"Corvane Transient Analysis", 0, 4, 0, chart.Put()));
    Check(collection->AddChart(chart.Get()));
    Check(chart->SetXAxis(u"time", u"s", false, 0, 1e-3));
    std::int32_t index = -1;
    Check(chart->AddWave(u"OUT", 0, false, 0, false, u"V", index));
    ComPtr<IWavoraWave> wave;
    Check(chart->GetWave(index, wave.Put()));
    Check(wave->BeginPoints());
    Check(wave->AddPoint(0, 0, 1.5, 0));

    // The first opened waveform document is kept at index 0 of Waveforms.
    const TChartCollection& recorded = *host.Client->Waveforms.at(0).Get();
    ASSERT_EQ(recorded.Charts.size(), 1u);
    EXPECT_EQ(recorded.AddedCharts, 1);
    EXPECT_EQ(recorded.Charts[0]->Title, "Corvane Transient Analysis");
    EXPECT_EQ(recorded.Charts[0]->XUnit, "s");
    ASSERT_EQ(recorded.Charts[0]->Waves.size(), 1u);
    EXPECT_EQ(recorded.Charts[0]->Waves[0]->Name, "OUT");
    EXPECT_EQ(recorded.Charts[0]->Waves[0]->Points.size(), 1u);
    // Only wave 0 exists, so asking for index 1 must fail.
    EXPECT_NE(chart->GetWave(1, wave.Put()), kOk) << "an index outside the list fails";
}

// The methods the viewer numbers but the plug-in never calls fail and leave a note in the viewer's log.
TEST(StandInHostTest, TheViewersPlaceholderMethodsFailWithANote) {
    TStandInHost host;
    auto collection = Make<TChartCollection>("/runs/a.sdf");
    auto chart = Make<TChart>("title");
    auto wave = Make<TWave>();
    // The log is cleared first so that only this test's notes are compared.
    ViewerLog().clear();
    EXPECT_EQ(static_cast<IWavoraChartCollection*>(collection.Get())->Method12(), kUnexpected);
    EXPECT_EQ(static_cast<IWavoraChart*>(chart.Get())->Method3(), kUnexpected);
    EXPECT_EQ(static_cast<IWavoraWave*>(wave.Get())->Method7(), kUnexpected);
    EXPECT_EQ(ViewerLog(),
              (std::vector<std::string>{"IWavoraChartCollection method 12 is not available in this viewer",
                                        "IWavoraChart method 3 is not available in this viewer",
                                        "IWavoraWave method 7 is not available in this viewer"}));
    // The failed calls leave the objects unchanged.
    EXPECT_TRUE(chart->Waves.empty());
}

TEST(StandInHostTest, ServersStartOnlyWhenAllowed) {
    TStandInHost host;
    bool started = true;
    // StartServer reports false until AllowSimServerStart is called.
    Check(host.Client->StartServer(u"Sim", started));
    EXPECT_FALSE(started);
    host.AllowSimServerStart();
    Check(host.Client->StartServer(u"Sim", started));
    EXPECT_TRUE(started);
    ComPtr<IHostModule> module;
    // The module is found under "sim" although it was started as "Sim", so the server name is
    // matched ignoring case.
    Check(host.Client->GetServerModule(u"sim", module.Put()));
    EXPECT_TRUE(module);
}

TEST(StandInHostTest, ProcessRunsAreRecorded) {
    TStandInHost host;
    // The process runner is reached by querying the client for IProcessRunner.
    auto runner = QueryAs<IProcessRunner>(static_cast<IHostClient*>(host.Client.Get()));
    ASSERT_TRUE(runner);
    WideString parameters = u"ObjectKind=Simulator|Kind=TevSimNetlist";
    // The process name, the parameters and the length are recorded exactly as passed.
    Check(runner->RunProcess(u"Projora:GenerateReport", parameters, 255, nullptr));
    ASSERT_EQ(host.Client->ProcessRuns.size(), 1u);
    EXPECT_EQ(host.Client->ProcessRuns[0].Process, "Projora:GenerateReport");
    EXPECT_EQ(host.Client->ProcessRuns[0].Parameters, "ObjectKind=Simulator|Kind=TevSimNetlist");
    EXPECT_EQ(host.Client->ProcessRuns[0].Length, 255);
}

TEST(StandInHostTest, OnlyOneHostAtATime) {
    TStandInHost host;
    // Constructing a second host while one is alive throws std::logic_error. GetHostClient still
    // returns the first host's client afterwards.
    EXPECT_THROW(TStandInHost(), std::logic_error);
    EXPECT_EQ(GetHostClient(), static_cast<IHostClient*>(host.Client.Get()));
}

} // namespace
} // namespace corvane
