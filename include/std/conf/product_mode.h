#pragma once

#include <cstdint>

namespace ZQSTD {

/// How the product is installed. Each mode is one bit.
enum GfhMode : uint32_t { GfhMode_Files = 1, GfhMode_FilesNoDbLimits = 2, GfhMode_Default = 4 };

/// True in the two modes that keep flags and protected items in files, not in the registry.
bool IsFileStoreMode();

}  // namespace ZQSTD

/// The process's mode; GfhMode_Default until one is set or loaded. Any thread may read it.
uint32_t ZQSTD_GetGfhMode();

/// Anything but a GfhMode is ZQSTD 1187.
void ZQSTD_SetGfhMode(uint32_t nGfhMode);

/// Takes the mode from the installation's flag. A faulty flag is traced and changes nothing.
void ZQSTD_LoadGfhMode();
