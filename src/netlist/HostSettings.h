// The host side of the simulation settings: the "Sim" server, its Corvane settings object and "TevSim.ini".
#pragma once

#include "host/api/HostInterfaces.h"

#include <string>

namespace corvane {

// True when the simulator shows result graphs itself; true without a host client. Never starts the server.
bool DisplayGraphsEnabled();
// True when the simulator's graph sheets are closed before a run; false without a settings object.
bool CloseGraphsEnabled();

} // namespace corvane
