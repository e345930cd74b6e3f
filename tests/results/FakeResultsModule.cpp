// A results library whose initialisation answers what FAKE_CVRDIF_INIT says: an error code, "null-entry"
// (success with an empty table entry), or success when unset.
#include "results/ResultsLibraryAbi.h"

#include <cstdlib>
#include <string>

#ifndef FAKE_WITHOUT_EXPORT
namespace {

int Unused() {
    return corvane::srd::kBadCommand;
}

} // namespace

extern "C" int srd_InitialiseInterface(corvane::srd::FunctionTable* table, const std::int32_t* version,
                                       const std::int32_t*) {
    if (*version != corvane::srd::kInterfaceVersion) return corvane::srd::kBadVersion;
    const char* setting = std::getenv("FAKE_CVRDIF_INIT");
    const std::string mode = setting ? setting : "";
    if (!mode.empty() && mode != "null-entry") return std::atoi(mode.c_str());
    for (void*& entry : table->Entries) entry = reinterpret_cast<void*>(&Unused);
    if (mode == "null-entry") table->Entries[corvane::srd::kDestroyData] = nullptr;
    return corvane::srd::kOk;
}
#endif
