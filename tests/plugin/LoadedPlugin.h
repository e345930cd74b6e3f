// The plug-in loaded as a library, as the host loads it: the stand-in "Projora" library first, then the
// plug-in, whose ServerFactory makes the module for the stand-in host's client.
#pragma once

#include "host/api/PluginInterfaces.h"
#include "platform/DynamicLibrary.h"
#include "standins/host/StandInHost.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::testing {

class TLoadedPlugin {
public:
    TLoadedPlugin() = default;
    TLoadedPlugin(const TLoadedPlugin&) = delete;
    TLoadedPlugin& operator=(const TLoadedPlugin&) = delete;
    // The module goes before the library that holds its code.
    ~TLoadedPlugin() { Module.Reset(); }

    void Load(standin::TStandInHost& host) {
        projora_ = platform::DynamicLibrary::Load(CORVANE_PROJORA_LIBRARY);
        ASSERT_TRUE(projora_);
        library_ = platform::DynamicLibrary::Load(CORVANE_PLUGIN_LIBRARY);
        ASSERT_TRUE(library_);
        auto factory = reinterpret_cast<ServerFactoryFn>(library_->Symbol(kServerFactoryName));
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory(host.Client.Get(), Module.Put()), kOk);
        ASSERT_EQ(Module->GetCommandLauncher(&Sink), kOk);
    }

    // Releases the module, then unloads the plug-in, as the host does when it lets the plug-in go.
    void Unload() {
        Module.Reset();
        Sink = nullptr;
        library_.reset();
        projora_.reset();
    }

    HResult Invoke(const std::string& name, const std::string& parameters, IHostView* view = nullptr) const {
        return Sink->InvokeCommand(name.c_str(), parameters.c_str(), 0, view);
    }

    ComPtr<IPluginModule> Module;
    ICommandSink* Sink = nullptr;

private:
    std::optional<platform::DynamicLibrary> projora_;
    std::optional<platform::DynamicLibrary> library_;
};

} // namespace corvane::testing
