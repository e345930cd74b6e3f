#include "host/api/HostExports.h"

namespace corvane {
namespace {

// The host runs only on Windows: here its functions exist only when a stand-in provides them.
class TNoHostExports final : public IHostExportFinder {
public:
    void* FindExport(std::string_view, std::string_view) const override { return nullptr; }
};

} // namespace

const IHostExportFinder& NativeHostExportFinder() {
    static const TNoHostExports finder;
    return finder;
}

} // namespace corvane
