#pragma once

#include <functional>
#include <string>
#include <vector>

// A mask is a folder and a name in which '*' and '?' are wildcards; "*.*" matches every name. On disk case matters
// and the names come sorted. A missing disk folder is ZQSTD 1205.

/// Replace `names` with the bare names of the matching files, or sub-folders. Cloud names are upper case, and those
/// of cloud folders end with '/'.
void ZQSTD_GetFilesByMask(const std::wstring& wstrMask, std::vector<std::wstring>& names);
void ZQSTD_GetDirsByMask(const std::wstring& wstrMask, std::vector<std::wstring>& names);

namespace ZQSTD {

struct FindData {
    std::wstring name;
    bool isFolder;  ///< Also for a link to one.
};

using FindCollector = std::function<void(const std::wstring& parent, const FindData& entry)>;

/// Calls `collector` for each matching entry on disk, never for "." and "..".
void ProcessFilesByMask(const FindCollector& collector, const std::wstring& wstrMask);

/// Collect the names of files, and of sub-folders, that CheckFsObjectName accepts. A hidden name begins with a point.
struct GfmProcess {
    void operator()(const std::wstring& parent, const FindData& entry) const;

    std::vector<std::wstring>& names;
    bool skipHidden = false;
};

struct GdmProcess {
    void operator()(const std::wstring& parent, const FindData& entry) const;

    std::vector<std::wstring>& names;
    bool skipHidden = false;
};

}  // namespace ZQSTD
