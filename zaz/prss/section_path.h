#pragma once

#include <array>

#include "zaz/prss/storage.h"

namespace ZQPRSS {

/// The way from a storage's root to a section or, where the names end early, to a level above. It borrows them.
class SectionPath {
public:
    /// The path ends before the first name that is null.
    explicit SectionPath(const wchar_t* product = nullptr, const wchar_t* version = nullptr,
                         const wchar_t* section = nullptr);

    /// For Storage::region_load.
    operator const wchar_t* const*() const { return m_names.data(); }

    const wchar_t* Product() const { return m_names[0]; }
    const wchar_t* Version() const { return m_names[1]; }
    const wchar_t* Section() const { return m_names[2]; }

    /// The root has neither of these.
    SectionPath Parent() const;
    const wchar_t* LastName() const { return m_names[m_depth - 1]; }

    bool IsRoot() const { return m_depth == 0; }

private:
    std::array<const wchar_t*, 4> m_names{};
    size_t m_depth = 0;
};

/// Creates the levels that are absent and loads the last one for change.
void CreateRegion(Storage* storage, const SectionPath& path);

/// A copy of the section's values. An absent level is ErrNotExist.
ZQPAR::ParamsPtr ReadSection(Storage* storage, const SectionPath& path);

/// The names below the level. An absent level is ErrNotExist.
std::vector<std::wstring> ListRegion(Storage* storage, const SectionPath& path);

}  // namespace ZQPRSS
