#include "platform/Memory.h"

namespace corvane::platform {

// Large pages on Windows need a privilege ordinary users lack: no hint is given.
void AdviseLargePages(void*, std::size_t) {}

} // namespace corvane::platform
