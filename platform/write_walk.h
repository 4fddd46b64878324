#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/descriptor.h"
#include "platform/write_target.h"

/// The walk of a name that the user gave, as the writer's open makes it (open_write_target.cpp), shared with the
/// checks made before a run (write_check.cpp), so that both arrive where the writer would and judge what stands there
/// by one rule.
namespace platform {

struct Node {
    Descriptor held;  ///< O_PATH, never following a link.
    struct stat status {};
};

/// Where the resolution of a name ends: the folder of its last name, and what stands there.
struct Resolution {
    Node folder;
    std::string name;
    std::string shown;  ///< The name as resolved, for messages.
    std::optional<Node> node;
    bool throughLink = false;
    std::optional<FoundNode> lastLink;  ///< The link at the last name as given, when it was followed.
    Descriptor nameFolder;              ///< The folder of the last name as given, when a link there was followed.
    std::optional<int> descriptor;      ///< One of the process's own descriptors, where the walk ended at one.
};

/// Walks `path` from the root or the current folder, one name at a time from held folders. A link in a folder of the
/// path, or one met after a link at the last name was followed, is followed only when trusted, else `refused` is set.
/// A link at the last name as given that is not trusted, or with `followsLastLink` false, is where the walk ends.
ErrorCode Resolve(const std::string& path, bool followsLastLink, Resolution& at, std::optional<RefusedLink>& refused);

/// What stands where the walk arrived, for messages. REQUIRES: `at.node`.
FoundNode Describe(const Resolution& at);

/// A descriptor of the process that the caller did not pass, refused at `path`.
RefusedLink NotPassed(const std::string& path, int fd);

/// How a node that stands at the name is opened where it stands: the user's own file, a pipe or a device. Never
/// waits for the reader of a pipe.
constexpr int kInPlaceFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK;

/// The user's own regular file with one name, and by `rules.ownerOnly` one that group and others may neither read nor
/// write: opened in place. The owner rule trusts it wherever it stands (IsTrustedNode), so the folder is not looked at.
bool IsUsersOwnFile(const struct stat& node, const WriteRules& rules);

/// Group or others may read or write it, by its mode; an ACL's grants show in the group's bits.
bool IsOpenToOthers(const struct stat& node);

/// A pipe or a device that the owner rule trusts, written as it stands by `rules`.
bool IsWrittenThrough(const struct stat& node, const struct stat& folder, const WriteRules& rules);

/// By `rules.holdsAlone`, the lock of the regular file `node` at `name` in `folder`, which the open would replace, as
/// it would judge the lock of a file that it writes in place: `flock -o r.xml runuser ...` makes root's file for the
/// run. It is opened for reading into `replaced`, which keeps the lock where it was free; one that the process may
/// not open, or that is no longer `node`, is not judged.
std::optional<HeldLock> LockOfReplaced(int folder, const std::string& name, const struct stat& node,
                                       const WriteRules& rules, Descriptor& replaced);

}  // namespace platform
