#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

// The paths here are exact: only '/' separates, so that a listed name may hold any other character.
namespace ZQSTD_IO {

/// Throws when `path` is the file or folder `other` or lies below it.
void RefuseIfWithin(const std::wstring& path, const std::wstring& other);

/// The status of `original`, the disk file whose mode a replacement takes. False, with nothing to take, when it is
/// missing or a cloud path; throws other failures.
bool StatusOfModel(const std::wstring& original, platform::FileStatus& status);

/// Copies files and trees between the disk and the cloud, and remembers what it has made.
class TreeCopier {
public:
    /// A move on the disk also keeps the owners. One that writes through leaves the copy on the disk, as the source
    /// is about to go.
    enum class Purpose { Copy, Move, WriteThroughMove };

    explicit TreeCopier(Purpose purpose) : m_purpose(purpose) {}

    /// Copies whatever `from` is, a link as a link.
    void CopyEntry(const std::wstring& from, const std::wstring& to);

    /// Copies what the folder, or the link to one, holds.
    void CopyContents(const std::wstring& from, const std::wstring& to);

    /// After a failure. Whatever was there before stays.
    void RemoveWhatWasMade() noexcept;

private:
    void Copy(const std::wstring& from, const std::wstring& to, const platform::FileStatus& source);
    void CopyFolder(const std::wstring& from, const std::wstring& to, const platform::FileStatus& source);
    void CopyLeaf(const std::wstring& from, const std::wstring& to, const platform::FileStatus& source);
    void CopyChildren(const std::wstring& from, const std::wstring& to);
    void Finish(const std::wstring& to, const platform::FileStatus& source) const;

    const Purpose m_purpose;
    std::vector<std::wstring> m_made;
};

}  // namespace ZQSTD_IO
