#include "platform/secret.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"

namespace platform {

namespace {

constexpr off_t kLargestKeyFile = 64 * 1024;

}  // namespace

void HoldSecrets() {
    ::prctl(PR_SET_DUMPABLE, 0);
}

bool HoldsSecrets() {
    return ::prctl(PR_GET_DUMPABLE) == 0;
}

ErrorCode ReadOwnerOnlyFile(const std::string& path, SecretBytes& bytes) {
    HoldSecrets();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status = {};
    if (!file || ::fstat(file.Get(), &status) != 0)
        return FromErrno(errno, path);
    if (!S_ISREG(status.st_mode) || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return kAccessDenied;
    if (status.st_size > kLargestKeyFile)
        return kFileTooLarge;

    bytes.resize(status.st_size);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t count = ::read(file.Get(), &bytes[done], bytes.size() - done);
        if (count > 0)
            done += count;
        else if (count == 0)
            bytes.resize(done);
        else if (errno != EINTR)
            return LastError();
    }
    return kSuccess;
}

}  // namespace platform
