#pragma once

#include <map>
#include <string>

#include "std/conv/conv.h"
#include "std/strings/regex.h"

namespace ZQSTD_IO {

enum PatternType : int { kDiskPattern = 0, kCloudPattern = 1 };

/// The expressions, over whole normalised paths, that tell cloud paths from disk paths. They are added at start-up,
/// before any other thread looks at them.
class FctMaskStorage {
public:
    /// Adds to the process's storage, which exists while the file layer is started.
    static void AddPattern(const wchar_t* szwMask, int nType);

    /// As MatchCloudPath.
    bool Match(const wchar_t* szwPath, bool* pbInCloudDir) const;

private:
    using Patterns = std::map<std::wstring, ZQSTD::Regex, ZQSTD::Utf16Less>;

    /// The text of the first pattern that matches, or null.
    static const std::wstring* FindMatch(const Patterns& patterns, const std::wstring& path);

    Patterns m_cloud;
    Patterns m_disk;
};

void CreateMaskStorage();
void DestroyMaskStorage();

}  // namespace ZQSTD_IO
