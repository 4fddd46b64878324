#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/descriptor.h"
#include "platform/file_system.h"

namespace platform {

struct OpenOptions {
    enum class Creation { OpenExisting, CreateNew, OpenAlways, CreateAlways, TruncateExisting };
    enum class Access { Read, Write, ReadWrite };
    enum class Pattern { Unknown, Random, Sequential };

    Creation creation = Creation::OpenExisting;
    Access access = Access::Read;
    Pattern pattern = Pattern::Unknown;
    bool ownerOnly = false;  ///< For a file that the open creates; else it is 0644 less the umask.
    bool writeThrough = false;

    /// Refuses with kAccessDenied anything but a regular file, at the end of any links, and never waits for the
    /// other end of a pipe: for a name in a folder that others may write. CreateNew follows no link in any case.
    bool regularOnly = false;
};

/// An open file, device or pipe.
class File : public Descriptor {
public:
    enum class Origin { Begin, Current, End };

    /// A folder is kAccessDenied.
    ErrorCode Open(const std::string& path, const OpenOptions& options);

    /// `count` is less than `size` only at the end of the data.
    ErrorCode Read(void* buffer, size_t size, size_t& count) const;

    ErrorCode Seek(int64_t distance, Origin origin, int64_t& position) const;
    ErrorCode GetSize(int64_t& size) const;

    /// Waits until what was written is on the disk. Succeeds for a pipe or a device that keeps nothing.
    ErrorCode Sync() const;

    /// Gives the open file the owner and group of `model` as far as the process may, then its permissions. Works on
    /// the descriptor, so a name that changed meanwhile is not touched.
    ErrorCode TakeModeOf(const FileStatus& model) const;
};

/// A view of a file's bytes, which stays valid after the file is closed.
class FileView {
public:
    enum class Mode { Read, ReadWrite, CopyOnWrite };

    FileView() = default;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView() { Unmap(); }

    /// Makes sure that `file` allows the mode and reaches `end`, as touching a page beyond it would be a crash.
    /// Only ReadWrite extends a file.
    static ErrorCode Prepare(const File& file, Mode mode, uint64_t end);

    ErrorCode Map(const File& file, Mode mode, uint64_t offset, size_t size);
    ErrorCode Unmap();

    void* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace platform
