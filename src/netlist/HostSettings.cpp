/*
 * Graph settings: graphs are shown only when there is no host client, and graph sheets are never
 * closed.
 */
#include "netlist/HostSettings.h"

namespace corvane {

bool DisplayGraphsEnabled() { return GetHostClient() == nullptr; }

bool CloseGraphsEnabled() { return false; }

} // namespace corvane
