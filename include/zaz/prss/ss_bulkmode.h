#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "std/par/params.h"

namespace ZQPRSS {

/// A write mode beside those of ZQPAR::ApplyMode: deletes the section, if it exists.
inline constexpr uint32_t kBulkDeleteSection = 0x100;

/// Added to a write mode: the data holds the container "new", which is written by that mode, and "untouched", the
/// values that the caller may not change, which are then put back. Either may be absent.
inline constexpr uint32_t kBulkRbacAware = 0x200;

/// One section, by indexes into the lists of sections_t. An index beyond its list is ZQSTD 1188.
struct section_name_t {
    int32_t m_nProduct = 0;
    int32_t m_nVersion = 0;
    int32_t m_nSection = 0;
    uint32_t m_nMode = 0;  ///< For writing only.
};

struct sections_t {
    std::vector<section_name_t> m_vecNames;
    std::vector<std::wstring> m_vecProducts;
    std::vector<std::wstring> m_vecVersions;
    std::vector<std::wstring> m_vecSections;
};

/// Many sections in one transaction, on the store that a settings storage writes to. The data is an array with a
/// nested container, or null, for each of `m_vecNames`. Any thread may use it.
class SsBulkMode : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQPRSS::SsBulkMode";

    /// Lists the storage's own properties too. A failure leaves `sections` empty.
    virtual void EnumAllWSections(sections_t& sections) = 0;

    /// A section that is absent or unreadable gives a null item.
    virtual void ReadSections(const sections_t& sections, ZQPAR::ArrayValue** ppData) = 0;

    /// Creates the sections that are absent. Writes all or nothing, and tells whether the storage changed.
    virtual bool WriteSections(const sections_t& sections, ZQPAR::ArrayValue* pData) = 0;
};

}  // namespace ZQPRSS
