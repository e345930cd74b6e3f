// Stand-in of the host's "Projora.DLL" (libProjora.so here) for a plug-in loaded as a library: its export
// "GetWorkspace" answers the workspace of the stand-in host in the executable that loaded this library.
#include "host/api/HostInterfaces.h"

extern "C" void StandInHost_GetWorkspace(corvane::IHostWorkspace** workspace);

extern "C" __attribute__((visibility("default"))) void GetWorkspace(corvane::IHostWorkspace** workspace) {
    StandInHost_GetWorkspace(workspace);
}
