#include "std/io/path.h"

#include <algorithm>

#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace {

constexpr std::wstring_view kSeparators = L"/\\";
constexpr size_t kMaxPathLength = 260;

bool IsSeparator(wchar_t c) {
    return kSeparators.find(c) != std::wstring_view::npos;
}

/// Where the last component begins.
size_t NameStart(std::wstring_view path) {
    const size_t separator = path.find_last_of(kSeparators);
    return separator == std::wstring_view::npos ? 0 : separator + 1;
}

}  // namespace

void ZQSTD_SplitPath(const std::wstring& wstrPath, std::wstring& folder, std::wstring& name, std::wstring& extension) {
    // Both parts are taken first, as the path may be one of the results.
    const std::wstring fileName = ZQSTD::NamePart(wstrPath);
    folder = ZQSTD::FolderPart(wstrPath);
    const size_t point = std::min(fileName.rfind(L'.'), fileName.size());
    name = fileName.substr(0, point);
    extension = fileName.substr(point);
}

void ZQSTD_MakePath(const std::wstring& folder, const std::wstring& wstrName, const std::wstring& extension,
                    std::wstring& path) {
    ZQSTD_CHECK(platform::Utf16Length(folder + wstrName + extension) < kMaxPathLength, wstrName);
    const bool lacksPoint = !extension.empty() && extension.front() != L'.';
    path = ZQSTD::PathAppend(folder, wstrName) + (lacksPoint ? L"." : L"") + extension;
}

bool ZQSTD_PathAppend(const std::wstring& first, const std::wstring& second, std::wstring& result) {
    result = ZQSTD::PathAppend(first, second);
    return true;
}

namespace ZQSTD {

std::wstring PathAppend(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (!path.empty() && !IsSeparator(path.back()))
        path += L'/';
    path += name;
    return path;
}

std::wstring FolderPart(std::wstring_view path) {
    return std::wstring(path.substr(0, NameStart(path)));
}

std::wstring NamePart(std::wstring_view path) {
    return std::wstring(path.substr(NameStart(path)));
}

void TrimTrailingSlashes(std::wstring& path) {
    while (!path.empty() && IsSeparator(path.back()))
        path.pop_back();
}

bool CheckFsObjectName(const wchar_t* szwName) {
    constexpr std::wstring_view kLongPathPrefix = LR"(\\?\)";
    std::wstring_view name = OrEmpty(szwName);
    if (name.starts_with(kLongPathPrefix))
        name.remove_prefix(kLongPathPrefix.size());
    if (name.find_first_of(L"*?\"<>") == std::wstring_view::npos)
        return true;
    ZQSTD_TRACE(1, kModule, L"%hs: invalid FS object name '%ls'", "ZQSTD::CheckFsObjectName", name);
    return false;
}

}  // namespace ZQSTD

namespace ZQSTD_IO {

std::wstring NormalizePath(const wchar_t* szwName) {
    ZQSTD_CHECK(szwName, szwName);
    const std::wstring upper = ZQSTD::UpperCaseCopy(szwName);
    std::wstring key;
    for (const wchar_t c : upper) {
        if (!IsSeparator(c))
            key += c;
        else if (!key.ends_with(L'\\'))
            key += L'\\';
    }
    ZQSTD_TRACE(5, ZQSTD::kModule, L"%hs('%ls') returns '%ls'", "ZQSTD_IO::NormalizePath", upper, key);
    return key;
}

std::wstring WithSlashes(std::wstring_view path) {
    std::wstring result(path);
    std::replace(result.begin(), result.end(), L'\\', L'/');
    return result;
}

std::string NativePath(std::wstring_view path) {
    return ZQSTD::WideToAnsi(WithSlashes(path));
}

std::wstring AddTrailingSeparator(const wchar_t* szwFullPath) {
    ZQSTD_CHECK(szwFullPath, szwFullPath);
    return ZQSTD::PathAppend(szwFullPath, L"");
}

std::wstring HashedPath(const std::wstring& folder, const std::wstring& digits) {
    return ZQSTD::PathAppend(folder, digits.substr(digits.size() - 2) + L'/' + digits);
}

bool PathHasDotDot(const wchar_t* szwPath) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwPath), szwPath);
    return (L'/' + WithSlashes(szwPath) + L'/').find(L"/../") != std::wstring::npos;
}

}  // namespace ZQSTD_IO
