/*
 * Keeps the client as a plain process-wide pointer, with no AddRef or Release.
 */
#include "host/api/HostInterfaces.h"

namespace corvane {
namespace {
IHostClient* processClient = nullptr;
}

IHostClient* GetHostClient() {
    return processClient;
}
void SetHostClient(IHostClient* client) {
    processClient = client;
}

} // namespace corvane
