#include "platform/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/descriptor.h"

namespace platform {

ProcFile::ProcFile(const char* path) {
    const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    const ssize_t count = file ? TEMP_FAILURE_RETRY(::read(file.Get(), m_text, sizeof m_text)) : 0;
    m_size = count > 0 ? static_cast<size_t>(count) : 0;
}

uint64_t ProcFile::Number(std::string_view name) const {
    for (std::string_view rest(m_text, m_size); !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        const size_t digits = line.find_first_not_of(" \t:", name.size());
        uint64_t number = 0;
        if (line.starts_with(name) && digits != line.npos && digits > name.size() &&
            std::from_chars(line.data() + digits, line.data() + line.size(), number).ec == std::errc())
            return number;
    }
    return 0;
}

}  // namespace platform
