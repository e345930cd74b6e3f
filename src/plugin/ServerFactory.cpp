// The one export of the plug-in library.
#include "plugin/Main_Corvane.h"

#ifdef _WIN32
#define CORVANE_EXPORT __declspec(dllexport)
#else
#define CORVANE_EXPORT __attribute__((visibility("default")))
#endif

// Exported with C linkage so the host finds it under an undecorated name; it only forwards to the
// module factory.
extern "C" CORVANE_EXPORT corvane::HResult CORVANE_EXPORT_CALL
ServerFactory(corvane::IHostClient* client, corvane::IPluginModule** module) {
    return corvane::CreateCorvaneModule(client, module);
}
