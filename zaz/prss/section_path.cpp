#include "zaz/prss/section_path.h"

namespace ZQPRSS {

SectionPath::SectionPath(const wchar_t* product, const wchar_t* version, const wchar_t* section) {
    for (const wchar_t* name : {product, version, section}) {
        if (!name)
            break;
        m_names[m_depth++] = name;
    }
}

SectionPath SectionPath::Parent() const {
    SectionPath parent = *this;
    parent.m_names[--parent.m_depth] = nullptr;
    return parent;
}

void CreateRegion(Storage* storage, const SectionPath& path) {
    if (!path.IsRoot()) {
        CreateRegion(storage, path.Parent());
        storage->entry_create(path.LastName(), false);
    }
    storage->region_load(path, true, true);
}

ZQPAR::ParamsPtr ReadSection(Storage* storage, const SectionPath& path) {
    ZQPAR::ParamsPtr values;
    storage->region_load(path, false, true);
    storage->section_read(values.Out());
    return values;
}

std::vector<std::wstring> ListRegion(Storage* storage, const SectionPath& path) {
    std::vector<std::wstring> names;
    storage->region_load(path, false, true);
    storage->get_names(&names);
    return names;
}

}  // namespace ZQPRSS
