#pragma once

#include "std/io/blob_storage.h"
#include "std/io/cloud/hashed_storage.h"

/// The process's two storage objects. They come and go at start-up and shutdown only, so no lock guards them.
namespace ZQSTD_IO {

/// Without a blob store, the local one is installed. ZQSTD 1198 when one is installed already.
void InitCloudStorage(ZQSTD::CAutoPtr<ZQCLOUDSTG::BlobStorageProxy> pBlobStorage);
void DeinitCloudStorage() noexcept;

/// ZQSTD 1185 while none is installed.
ZQSTD::CAutoPtr<ZQCLOUDSTG::BlobStorageProxy> GetBlobStorage();
ZQSTD::CAutoPtr<ZQCLOUDSTG::HashedStorage> GetHashedStorage();

}  // namespace ZQSTD_IO
