// The plug-in's module: its commands, the engine provider of the host's simulation server, and the stop of a
// run whose results document is being closed.
#pragma once

#include "plugin/ServerModule.h"
#include "plugin/Simulator.h"

#include <chrono>

namespace corvane {

inline constexpr char kCorvaneModuleName[] = "Corvane";
// The host's notification that a document is being closed.
inline constexpr std::int32_t kDocumentClosingCode = 8;
// How long the module's release waits for the command-line tools it started.
inline constexpr std::chrono::seconds kChildReapLimit{10};

class TCorvaneServerModule final : public TServerModule, public ISimEngineProvider {
public:
    explicit TCorvaneServerModule(IHostClient* client);

    HResult QueryInterface(const Guid& iid, void** object) override;
    std::uint32_t AddRef() override { return TServerModule::AddRef(); }
    std::uint32_t Release() override { return TServerModule::Release(); }

    HResult HandleNotification(IUnknown* notification) override;
    HResult GetFrontEnd(std::uint8_t kind, ISimFrontEnd** converter) override;
    HResult GetBackEnd(std::uint8_t kind, ISimBackEnd** converter) override;

private:
    ~TCorvaneServerModule() override;
    void StopRunOfClosedResults(IUnknown* notification);

    TSimulator simulator_;
    bool ownsMessagePump_ = false;
};

// Creates the module for the host: module receives one reference, or none when the result is a failure.
HResult CreateCorvaneModule(IHostClient* client, IPluginModule** module) noexcept;

} // namespace corvane
