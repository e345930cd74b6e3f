// The host side of the simulation settings: the "Sim" server, its Corvane settings object and "TevSim.ini".
#pragma once

#include "host/api/HostInterfaces.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The host's server module "Sim", started on demand; none without a host client or when it cannot start.
ComPtr<IHostModule> GetSimServerModule();
// The settings interface of that module, or none.
ComPtr<ISimServerOptions> GetSimOptions();
// The Corvane settings object of the simulation server, or none.
ComPtr<ICorvaneOptions> GetCorvaneOptions();

// Section of "TevSim.ini" that holds the keys "InstallPath" and "DisplayGraphs".
inline constexpr char16_t kCorvaneSettingsSection[] = u"Corvane";

// The "Sim" server module when it is loaded; never starts it.
ComPtr<IHostModule> GetLoadedSimServerModule();
// The host's reader of "TevSim.ini" and its writer for the settings name "Sim"; none without a host client.
ComPtr<ISettingsReader> GetSimSettingsReader();
ComPtr<ISettingsWriter> GetSimSettingsWriter();

// True when the simulator shows result graphs itself; true without a host client. Never starts the server.
bool DisplayGraphsEnabled();
// True when the simulator's graph sheets are closed before a run; false without a settings object.
bool CloseGraphsEnabled();

// Where the host keeps its per-user preferences: the registry and the host's program folder are platform
// matters.
struct IPreferencePlatform {
    // Value "Application" of the current user's key "Software\Lumora2004\Preference Location", if any.
    virtual std::optional<std::string> PreferenceLocationFromRegistry() const = 0;
    // Folder of the host's executable, without a trailing separator.
    virtual std::string HostProgramFolder() const = 0;
    // The user's roaming settings folder (application data, or $XDG_CONFIG_HOME else ~/.config).
    virtual std::string UserSettingsFolder() const = 0;

protected:
    ~IPreferencePlatform() = default;
};

// The implementation for this operating system.
const IPreferencePlatform& NativePreferencePlatform();
// Replaces the platform (none restores the native one) and forgets the resolved folder name.
void SetPreferencePlatform(const IPreferencePlatform* platform);

// The host's per-user preference folder, created (one level) when missing; empty when it cannot be named.
std::string GetHostPreferenceFolder();
// Full path of "TevSim.ini" in the preference folder; empty when there is no preference folder.
std::string GetSimSettingsFileName();

// The component's current model implementation of type "SIM", or none.
ComPtr<IModelImplementation> FindCurrentSimImplementation(IHostComponent* component);
// The implementation's first parameter of that name (letter case ignored), or none.
ComPtr<IImplementationParameter> FindImplementationParameter(IModelImplementation* implementation,
                                                             std::string_view name);
// Value of "Spice Prefix" of the current SIM implementation, or empty.
std::string GetSpicePrefix(IHostComponent* component);
// The designator as the netlist writes it: the prefix in front unless the designator already starts with
// the prefix's first letter.
std::string GetSpiceDesignator(IHostComponent* component);

} // namespace corvane
