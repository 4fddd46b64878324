#include "std/par/pooled_string.h"

#include "std/conv/conv.h"
#include "std/par/string_pool.h"

namespace ZQPAR {
namespace {

ZQPAR_STRPOOL::Entry* EntryFor(const wchar_t* text) {
    return ZQSTD::IsEmpty(text) ? nullptr : ZQPAR_STRPOOL::AcquireEntry(text);
}

}  // namespace

pooled_str_t::pooled_str_t(const wchar_t* text) : m_entry(EntryFor(text)) {}

pooled_str_t::pooled_str_t(const pooled_str_t& other) : m_entry(other.m_entry) {
    // No lock: the collector takes only entries that nobody but the pool holds, and `other` holds this one.
    if (m_entry)
        ++m_entry->count;
    else
        m_entry = EntryFor(other.m_external);
}

pooled_str_t::~pooled_str_t() {
    if (m_entry)
        ZQPAR_STRPOOL::ReleaseEntry(m_entry);
}

const wchar_t* pooled_str_t::c_str() const {
    return m_entry ? m_entry->Text() : ZQSTD::OrEmpty(m_external);
}

std::strong_ordering pooled_str_t::operator<=>(const pooled_str_t& other) const {
    return platform::CompareUtf16(c_str(), other.c_str());
}

}  // namespace ZQPAR
