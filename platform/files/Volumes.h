// platform/files/Volumes.h
// The mounted volumes: the system's mount table, freshly read on every call, followed by the
// volumes of a configured folder (each folder inside it stands for one mounted volume; tests
// and the demo rig put simulated devices there). The first entry is always the root "/".
#pragma once
#include <string>
#include <vector>

namespace qm::platform {

// The folder whose sub-folders count as mounted volumes ("" for none), and whether the
// system's mount table is listed too. Both are settings; ResetVolumeSettings restores the
// defaults: the folder from the environment variable QUELLMAR_VOLUMES (or none) and the
// mount table listed.
void SetVolumeFolder(const std::string& folder);
const std::string& VolumeFolder();
void SetMountTableListed(bool listed);
void ResetVolumeSettings();

// Mount points in mount order: "/" first, then the mount table's entries (when listed), then
// the configured folder's sub-folders sorted by name.
std::vector<std::string> MountedVolumes();

// True for the mount point of a Tarvix unit's volume: one that begins with
// "/Volumes/Orlu Tarvix", or whose last component begins with "Orlu Tarvix".
bool IsTarvixVolume(const std::string& mountPoint);

// Mount points of a mount table text (the /proc/self/mounts format, octal escapes decoded),
// in order. Exposed for tests.
std::vector<std::string> ParseMountTable(const std::string& text);

}  // namespace qm::platform
