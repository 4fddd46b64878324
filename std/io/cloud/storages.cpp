/*
 * Owns the process's blob store and hashed storage: one call installs both, another releases both,
 * and the getters throw while the pointer they are asked for is null.
 */
#include "std/io/cloud/storages.h"

#include "std/err/error.h"

namespace ZQSTD_IO {
namespace {

using ZQSTD::CAutoPtr;

constinit CAutoPtr<ZQCLOUDSTG::BlobStorageProxy> g_pBlobStorageProxyPtr;
constinit CAutoPtr<ZQCLOUDSTG::HashedStorage> g_hashedStorage;

template <class Storage>
CAutoPtr<Storage> Installed(const CAutoPtr<Storage>& storage) {
    if (!storage)
        ZQSTD_THROW(ZQSTD::ErrNotInitialized, L"ZQCLOUDSTG");
    return storage;
}

}  // namespace

void InitCloudStorage(CAutoPtr<ZQCLOUDSTG::BlobStorageProxy> pBlobStorage) {
    ZQSTD_ASSERT(!g_pBlobStorageProxyPtr);
    if (!pBlobStorage)
        ZQCLOUDSTG_TEST::CreateLocalBlobStorage(pBlobStorage.Out());
    g_pBlobStorageProxyPtr = std::move(pBlobStorage);
    g_hashedStorage.Release();
    // If this throws, the blob store stays installed, and the caller has to call
    // DeinitCloudStorage, as SetupCloudStorages does.
    ZQCLOUDSTG::CreateHashedStorage(g_hashedStorage.Out());
}

void DeinitCloudStorage() noexcept {
    // The order is the reverse of the installation. This also runs after a failed
    // InitCloudStorage, when either pointer may be null.
    g_hashedStorage.Release();
    g_pBlobStorageProxyPtr.Release();
}

CAutoPtr<ZQCLOUDSTG::BlobStorageProxy> GetBlobStorage() {
    return Installed(g_pBlobStorageProxyPtr);
}

CAutoPtr<ZQCLOUDSTG::HashedStorage> GetHashedStorage() {
    return Installed(g_hashedStorage);
}

}  // namespace ZQSTD_IO
