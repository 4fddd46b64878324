#pragma once

#include "std/base/object.h"

namespace ZQSTD {

/// Exact comparison; a null name equals nothing.
bool IsSameTypeName(const char* requested, const char* candidate);

namespace details {

void CheckQueryTarget(void** ppObject);

template <class I>
bool Offer(I* object, const char* offered, const char* requested, void** ppObject) {
    if (!IsSameTypeName(requested, offered))
        return false;
    object->AddRef();
    *ppObject = object;
    return true;
}

}  // namespace details

/// The whole body of a QueryInterface: answers each listed interface by its `kTypeName`, and "ZQSTD::ZQBaseQI"
/// with the first.
///
///     return ZQSTD::AnswerQuery<DbConnection, DbLiterals>(this, szTypeName, ppObject);
template <class First, class... Rest, class Object>
bool AnswerQuery(Object* object, const char* szTypeName, void** ppObject) {
    details::CheckQueryTarget(ppObject);
    First* first = object;
    return details::Offer<ZQBaseQI>(first, ZQBaseQI::kTypeName, szTypeName, ppObject) ||
           details::Offer<First>(first, First::kTypeName, szTypeName, ppObject) ||
           (details::Offer<Rest>(object, Rest::kTypeName, szTypeName, ppObject) || ...);
}

/// The interface `I` of `object`; empty when the object is null or lacks it.
template <class I>
CAutoPtr<I> QueryAs(ZQBaseQI* object) {
    void* found = nullptr;
    if (object)
        object->QueryInterface(I::kTypeName, &found);
    return CAutoPtr<I>::Adopt(static_cast<I*>(found));
}

}  // namespace ZQSTD
