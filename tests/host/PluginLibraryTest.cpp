// The plug-in as the host sees it: a library loaded at run time whose one export creates the module.
#include "host/api/PluginInterfaces.h"
#include "platform/DynamicLibrary.h"
#include "standins/host/StandInHost.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

class PluginLibraryTest : public ::testing::Test {
protected:
    // The library path comes from the build macro CORVANE_PLUGIN_LIBRARY. An ASSERT in SetUp stops
    // the test if loading or the symbol lookup fails.
    void SetUp() override {
        library = platform::DynamicLibrary::Load(CORVANE_PLUGIN_LIBRARY);
        ASSERT_TRUE(library) << CORVANE_PLUGIN_LIBRARY;
        factory = reinterpret_cast<ServerFactoryFn>(library->Symbol(kServerFactoryName));
        ASSERT_NE(factory, nullptr);
    }

    // The fixture keeps the library loaded, so the factory pointer stays usable for the whole
    // test.
    std::optional<platform::DynamicLibrary> library;
    ServerFactoryFn factory = nullptr;
    standin::TStandInHost host;
};

TEST_F(PluginLibraryTest, ServerFactoryCreatesTheModuleForTheClient) {
    ComPtr<IPluginModule> module;
    // The factory takes the host client and hands back the module through the out slot. The module
    // must later return that same client.
    ASSERT_EQ(factory(host.Client.Get(), module.Put()), kOk);
    ASSERT_TRUE(module);
    WideString name;
    ASSERT_EQ(module->GetModuleName(name), kOk);
    EXPECT_EQ(name, u"Corvane");
    ComPtr<IHostClient> client;
    ASSERT_EQ(module->GetClient(client.Put()), kOk);
    EXPECT_EQ(client.Get(), static_cast<IHostClient*>(host.Client.Get()));

    ICommandSink* sink = nullptr;
    ASSERT_EQ(module->GetCommandLauncher(&sink), kOk);
    // An unknown command still returns kOk.
    EXPECT_EQ(sink->InvokeCommand("NoSuchCommand", "", 0, nullptr), kOk);
    std::int32_t enabled = 0, second = 0, third = 0;
    bool fourth = true, fifth = true;
    ASSERT_EQ(sink->QueryCommandState("StopSimulator", "", nullptr, enabled, second, third, fourth, fifth),
              kOk);
    // StopSimulator and RunSimulator report different enabled values: -1 for the first and 0 for
    // the second.
    EXPECT_EQ(enabled, -1);
    ASSERT_EQ(sink->QueryCommandState("RunSimulator", "", nullptr, enabled, second, third, fourth, fifth),
              kOk);
    EXPECT_EQ(enabled, 0);

    auto provider = QueryAs<ISimEngineProvider>(module.Get());
    ASSERT_TRUE(provider);
    ComPtr<ISimBackEnd> backEnd;
    ASSERT_EQ(provider->GetBackEnd(kCorvaneEngine, backEnd.Put()), kOk);
    ASSERT_TRUE(backEnd);
    WideString converted;
    EXPECT_EQ(backEnd->ConvertDeck(u"* title\r\nR1 1 0 1k\r\n.end", nullptr, converted), kOk);
    EXPECT_NE(converted.find(u"R1"), WideString::npos);
    // An engine id other than kCorvaneEngine still returns kOk but leaves backEnd empty.
    ASSERT_EQ(provider->GetBackEnd(3, backEnd.Put()), kOk);
    EXPECT_FALSE(backEnd);
}

TEST_F(PluginLibraryTest, ServerFactoryWithoutAnOutSlotFails) {
    // A null out slot returns kUnexpected.
    EXPECT_EQ(factory(host.Client.Get(), nullptr), kUnexpected);
}

} // namespace
} // namespace corvane
