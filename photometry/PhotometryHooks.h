// photometry/PhotometryHooks.h
// Photometry and imaging put their procedures into the hooks through which the lower layers
// reach them (TraceExtensions, ChannelExtensions, SweepExtensions, the protocol editor's PhotometryPane); each module's
// initialisation calls its installer.
#pragma once

namespace qm {
void InstallPhotometryHooks();     // photometry/Photometry
void InstallPhotometryPgfHooks();  // photometry/PhotometryPgf, the editor's extension window
}  // namespace qm
