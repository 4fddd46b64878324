#pragma once

#include <string>

namespace ZQIO {

/// Stands for a file that is to be read from the disk: a cloud file is copied to a scratch file for this long.
class CloudFileReadWrapper {
public:
    explicit CloudFileReadWrapper(std::wstring path);
    CloudFileReadWrapper(const CloudFileReadWrapper&) = delete;
    CloudFileReadWrapper& operator=(const CloudFileReadWrapper&) = delete;
    ~CloudFileReadWrapper();

    const std::wstring& DiskPath() const { return m_localCopy.empty() ? m_path : m_localCopy; }

private:
    std::wstring m_path;
    std::wstring m_localCopy;
};

}  // namespace ZQIO
