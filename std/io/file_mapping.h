#pragma once

#include "platform/file.h"
#include "std/io/file.h"

namespace ZQSTD {

class CFileMapping : public FileMapping {
public:
    /// Takes the arguments of File::Map.
    CFileMapping(const platform::File& file, uint32_t dwAccess, uint64_t offset, uint32_t size);
    ~CFileMapping() override;

    void* GetData() override { return m_view.Data(); }
    uint64_t GetSize() override { return m_view.Size(); }

private:
    platform::FileView m_view;
};

}  // namespace ZQSTD
