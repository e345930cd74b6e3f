// The files the viewer page inlines: the charting library from the npm registry (installed by
// scripts/install-npm.sh) and the viewer's own code, built into the module.
#pragma once

namespace corvane::standin {

extern const char kUplotJs[];
extern const char kUplotCss[];
extern const char kViewerJs[];
extern const char kViewerCss[];

} // namespace corvane::standin
