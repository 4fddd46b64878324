#pragma once

#include <string>
#include <string_view>

// Paths as texts; nothing here looks at the disk. Both '/' and '\' separate, and paths are composed with '/'.

/// The folder keeps its trailing separator and the extension its point.
void ZQSTD_SplitPath(const std::wstring& wstrPath, std::wstring& folder, std::wstring& name, std::wstring& extension);

/// Adds the separator and the point where they are missing. Parts of 260 characters or more in all are ZQSTD 1187.
void ZQSTD_MakePath(const std::wstring& folder, const std::wstring& wstrName, const std::wstring& extension,
                    std::wstring& path);

/// Joins with a separator unless `first` is empty or ends with one. Always true.
bool ZQSTD_PathAppend(const std::wstring& first, const std::wstring& second, std::wstring& result);

namespace ZQSTD {

std::wstring PathAppend(std::wstring_view folder, std::wstring_view name);

/// Everything up to and with the last separator, and everything after it.
std::wstring FolderPart(std::wstring_view path);
std::wstring NamePart(std::wstring_view path);

/// A path of nothing but separators becomes empty.
void TrimTrailingSlashes(std::wstring& path);

/// False, with a trace, for a name that holds any of *?"<>.
bool CheckFsObjectName(const wchar_t* szwName);

}  // namespace ZQSTD

namespace ZQSTD_IO {

/// The key under which paths are compared and hashed, never a path to open: upper case, with one '\' for each run
/// of separators.
std::wstring NormalizePath(const wchar_t* szwName);

/// The path with '/' for every '\', and the same in the system code page, as the platform layer takes it.
std::wstring WithSlashes(std::wstring_view path);
std::string NativePath(std::wstring_view path);

/// An empty path stays empty.
std::wstring AddTrailingSeparator(const wchar_t* szwFullPath);

/// The place of a file that is named by a hash: in the sub-folder of its last two digits.
std::wstring HashedPath(const std::wstring& folder, const std::wstring& digits);

/// True when a component is "..".
bool PathHasDotDot(const wchar_t* szwPath);

}  // namespace ZQSTD_IO
