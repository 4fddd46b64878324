#pragma once

#include <functional>
#include <string>

namespace ZQCLOUDSTG_LOCS {

/// In the cloud-storage test mode, installs the storage and the rules that say which paths live in it. Otherwise it
/// does nothing. A program keeps one, inside its use of the runtime base and around all of its file traffic.
class SetupCloudStorages {
public:
    struct CDefDeinitializer {
        void operator()() const {}
    };

    /// `deinitializer` runs just before the storage is removed, and must not throw.
    explicit SetupCloudStorages(std::function<void()> deinitializer);
    SetupCloudStorages(const SetupCloudStorages&) = delete;
    SetupCloudStorages& operator=(const SetupCloudStorages&) = delete;
    ~SetupCloudStorages();

private:
    std::function<void()> m_deinitializer;
};

}  // namespace ZQCLOUDSTG_LOCS
