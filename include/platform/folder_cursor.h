#pragma once

#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_system.h"

namespace platform {

/// A place in a folder tree that stays inside the tree, whatever is renamed or linked meanwhile. It follows no link
/// below its start, and holds one descriptor however deep it goes.
class FolderCursor {
public:
    ErrorCode Open(const std::string& folder);

    ErrorCode GetStatus(const std::string& name, FileStatus& status) const;
    ErrorCode List(std::vector<std::string>& names) const;

    /// Gives a sub-folder of this user's the rights that emptying it takes.
    ErrorCode MakeWritable(const std::string& name, const FileStatus& status) const;

    /// Step into the sub-folder that `status` describes, and back. kPathNotFound when either has been moved.
    ErrorCode Enter(const std::string& name, const FileStatus& status);
    ErrorCode Leave();

    ErrorCode RemoveFile(const std::string& name) const;
    ErrorCode RemoveFolder(const std::string& name) const;

private:
    ErrorCode StepTo(const std::string& name, const FileId& expected);

    Descriptor m_folder;
    std::vector<FileId> m_trail;  ///< From the start to the current folder.
};

}  // namespace platform
