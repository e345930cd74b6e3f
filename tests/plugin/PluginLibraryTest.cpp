// The plug-in as the host first meets it: a library loaded at run time whose one export creates the module.
// The client is a minimal one of this test's own, so the test also runs in the Windows build.
#include "host/api/PluginInterfaces.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/DynamicLibrary.h"
#endif

#include <optional>
#include <string>

namespace corvane {
namespace {

// Answers none to every question; counts the views it is asked for.
class TMinimalClient final : public TComObject<IHostClient> {
public:
    // Loads the plug-in library at run time in the fixture's SetUp, with LoadLibraryW on Windows
    // and DynamicLibrary elsewhere, then looks up the exported server factory by name. Each test
    // calls that factory with TMinimalClient, which hands back null for every object it is asked
    // for. The first test checks the module the factory creates: its name, the client it returns,
    // its instance handle, its command sink's answers and its simulation back ends. The second
    // test checks that the factory refuses a missing out slot.
    HResult GetCurrentView(IHostView** view) override { return None(view); }
    HResult GetServerModule(const WideString&, IHostModule** module) override { return None(module); }
    HResult StartServer(const WideString&, bool& started) override {
        started = false;
        return kOk;
    }
    HResult OpenDocument(const WideString&, const WideString&, IHostDocument** document) override {
        return None(document);
    }
    HResult GetDocumentByPath(const WideString&, IHostDocument** document) override { return None(document); }
    HResult ShowDocument(IHostDocument*) override { return kOk; }
    HResult GetMainWindowHandle(std::uintptr_t& handle) override {
        handle = 0;
        return kOk;
    }
    HResult GetSettingsManager(ISettingsManager** manager) override { return None(manager); }
    HResult GetStatusTexts(IStatusTexts** texts) override { return None(texts); }

private:
    // Writes null into the out slot yet returns kOk, so a caller sees success with no object
    // rather than an error code.
    template <typename I> static HResult None(I** out) {
        *out = nullptr;
        return kOk;
    }
};

class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // sizeof counts the literal's terminating null, hence the minus one; each narrow character
        // is widened on its own.
        const std::wstring path(CORVANE_PLUGIN_LIBRARY,
                                CORVANE_PLUGIN_LIBRARY + sizeof(CORVANE_PLUGIN_LIBRARY) - 1);
        module_ = LoadLibraryW(path.c_str());
        ASSERT_NE(module_, nullptr) << CORVANE_PLUGIN_LIBRARY;
        // Through void (*)(), the one function type every other converts from without a warning.
        factory = reinterpret_cast<ServerFactoryFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, kServerFactoryName)));
#else
        library_ = platform::DynamicLibrary::Load(CORVANE_PLUGIN_LIBRARY);
        ASSERT_TRUE(library_) << CORVANE_PLUGIN_LIBRARY;
        factory = reinterpret_cast<ServerFactoryFn>(library_->Symbol(kServerFactoryName));
#endif
        ASSERT_NE(factory, nullptr);
    }
#ifdef _WIN32
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
#else
    std::optional<platform::DynamicLibrary> library_;
#endif

    ServerFactoryFn factory = nullptr;
    ComPtr<TMinimalClient> client = ComPtr<TMinimalClient>::Share(new TMinimalClient());
};

TEST_F(PluginLibraryTest, ServerFactoryCreatesTheModuleForTheClient) {
    ComPtr<IPluginModule> module;
    ASSERT_EQ(factory(client.Get(), module.Put()), kOk);
    ASSERT_TRUE(module);
    WideString name;
    ASSERT_EQ(module->GetModuleName(name), kOk);
    EXPECT_EQ(name, u"Corvane");
    ComPtr<IHostClient> given;
    ASSERT_EQ(module->GetClient(given.Put()), kOk);
    // Compared as IHostClient pointers, so the module must hand back the very object it was given.
    EXPECT_EQ(given.Get(), static_cast<IHostClient*>(client.Get()));
    std::uintptr_t instance = 0;
    ASSERT_EQ(module->GetInstanceHandle(instance), kOk);
    EXPECT_NE(instance, 0u);

    ICommandSink* sink = nullptr;
    ASSERT_EQ(module->GetCommandLauncher(&sink), kOk);
    // An unknown command name still returns kOk.
    EXPECT_EQ(sink->InvokeCommand("NoSuchCommand", "", 0, nullptr), kOk);
    std::int32_t enabled = 0, second = 0, third = 0;
    bool fourth = true, fifth = true;
    // Only the first out argument is checked; the others merely give the call somewhere to write.
    ASSERT_EQ(sink->QueryCommandState("StopSimulator", "", nullptr, enabled, second, third, fourth, fifth),
              kOk);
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
    // The deck uses CRLF line endings; the test only checks that the element name survives
    // conversion.
    EXPECT_EQ(backEnd->ConvertDeck(u"* title\r\nR1 1 0 1k\r\n.end", nullptr, converted), kOk);
    EXPECT_NE(converted.find(u"R1"), WideString::npos);
    // An engine number with no back end still returns kOk but leaves the out pointer empty.
    ASSERT_EQ(provider->GetBackEnd(3, backEnd.Put()), kOk);
    EXPECT_FALSE(backEnd);
}

TEST_F(PluginLibraryTest, ServerFactoryWithoutAnOutSlotFails) {
    // A null out slot is refused with kUnexpected rather than dereferenced.
    EXPECT_EQ(factory(client.Get(), nullptr), kUnexpected);
}

} // namespace
} // namespace corvane
