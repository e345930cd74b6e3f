// The host's operations as abstract COM-style interfaces. Every call answers a status; Check() turns a failing
// one into EHostError inside the plug-in.
#pragma once

#include "host/api/Com.h"

namespace corvane {

struct IHostClient;

// The host netlist handed to the deck converters (its components serve cross-probing).
struct IHostNetlist : IUnknown {
protected:
    ~IHostNetlist() = default;
};

struct IHostClient : IUnknown {
protected:
    ~IHostClient() = default;
};

// The client handed to ServerFactory, kept process-wide; none outside the host.
IHostClient* GetHostClient();
void SetHostClient(IHostClient* client);

} // namespace corvane
