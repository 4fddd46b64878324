#pragma once

#include <cstdint>
#include <string>

#include "std/par/params.h"
#include "zaz/prss/storage.h"

namespace ZQPRSS {

/// Sections of settings, addressed by product name, version and section name. Any thread may use it. Each call is
/// a transaction of its own on each file, and nothing is cached between calls.
///
/// Each of the three names has at most 31 UTF-16 units, and neither a control character nor one of \/:*?"<>.
/// A section that is needed and absent is ErrNotExist.
class SettingsStorage : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQPRSS::SettingsStorage";

    /// The section's values. Where the location has several sources they override each other in this order: the
    /// policy's defaults, the machine's store, the user's, the policy's mandatory values. The result is null when
    /// an empty policy is the only source.
    virtual void Read(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                      ZQPAR::Params** ppParams) = 0;

    /// Write to an existing section as ZQPAR::ApplySet, ApplyAdd, ApplyReplace, ApplyCopy and ApplyDelete do.
    /// A write that fails leaves the section as it was.
    virtual void Update(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                        ZQPAR::Params* settings) = 0;
    virtual void Add(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params* settings) = 0;
    virtual void Replace(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                         ZQPAR::Params* settings) = 0;
    virtual void Clear(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                       ZQPAR::Params* settings) = 0;
    virtual void Delete(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                        ZQPAR::Params* settings) = 0;

    /// Leaves an existing section alone. Does nothing without a version or a section name.
    virtual void CreateSection(const wchar_t* name, const wchar_t* version, const wchar_t* section) = 0;

    /// Without a section name it deletes the version, and without a version the whole product.
    virtual void DeleteSection(const wchar_t* name, const wchar_t* version, const wchar_t* section) = 0;

    /// The milliseconds to wait for a file's lock; at first kWaitForever.
    virtual void SetTimeout(int32_t timeout) = 0;

    /// The products, the versions of a product or the sections of a version, sorted. Every store must have what
    /// is named.
    virtual void GetNames(const wchar_t* name, const wchar_t* version, ZQSTD::HeapWstrArray* names) = 0;

    /// An attribute of a section in the store that is written to; null when it is absent.
    virtual void AttrRead(const wchar_t* name, const wchar_t* version, const wchar_t* section, const wchar_t* attribute,
                          ZQPAR::Value** ppValue) = 0;

    /// ZQPRSS_CreateSettingsStorage without a user store.
    virtual void CreateSettingsStorage(const wchar_t* location, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
                                       SettingsStorage** ppStorage) = 0;

    /// As Read, with `extra` over the stores and under the mandatory values.
    virtual void ReadWithParams(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                                ZQPAR::Params* extra, ZQPAR::Params** ppParams) = 0;
};

class SsExtendedWrite : public SettingsStorage {
public:
    static constexpr const char* kTypeName = "ZQPRSS::SsExtendedWrite";

    /// Writes by any ZQPAR::ApplyMode. `policy` may be null; it is only checked for its form.
    virtual void WriteSection(const std::wstring& name, const std::wstring& version, const std::wstring& section,
                              uint32_t mode, ZQPAR::Params* settings, ZQPAR::Params* policy) = 0;
};

}  // namespace ZQPRSS

/// Takes a location of location.h and the flags of ZQPRSS_CreateStorage, and touches no file. `userStoragePath` is
/// the user's store, for the types that have one. The object also answers SsExtendedWrite and SsBulkMode.
///
/// A storage of the type "SS_RUNTIME" that is damaged beyond repair is deleted and starts again empty.
void ZQPRSS_CreateSettingsStorage(const std::wstring& wstrLocation, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
                                  ZQPRSS::SettingsStorage** ppStorage, const std::wstring& userStoragePath = {});
