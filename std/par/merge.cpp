/*
 * Combines parameter trees: storing, replacing, deleting or copying the entries of one container
 * in another. ApplyParams picks the operation, and StoreValues and DeleteParamsValues walk the
 * source and recurse where both sides hold containers, so entries that only the destination has
 * survive at every level. ReplaceValueByPath and MergeParams are built on the replacing mode.
 * Changes are made entry by entry, so an exception leaves the earlier ones in place.
 */
#include "std/err/error.h"
#include "std/par/access.h"
#include "std/par/module.h"

namespace ZQPAR {
namespace {

/// Walks a copy of the names, since `visit` may write to `source` itself or drop its other holders.
template <class Visit>
void ForEachEntry(const ParamsPtr& source, Visit visit) {
    std::vector<std::wstring> names;
    GetParamsNames(source, names);
    for (const std::wstring& name : names) {
        // This reference keeps the value alive during the visit, even if the visit removes its
        // entry.
        ValuePtr value;
        source->GetValue(name.c_str(), value.Out());
        visit(name.c_str(), value.Get());
    }
}

/// The destination's params value of that name, added when absent; null when the name holds another type.
ParamsValue* NestedTarget(ValuesFactory* factory, Params* dest, const wchar_t* name) {
    if (const ValuePtr existing = GetValueNoThrow(dest, name))
        return ValueAs<ParamsValue>(existing);
    ZQSTD::CAutoPtr<ParamsValue> added;
    factory->CreateParamsValue(added.Out());
    dest->AddValue(name, added);
    // The destination holds the value too, so the plain pointer outlives the local reference.
    return added;
}

using Store = void (Params::*)(const wchar_t* name, Value* value);

// The chosen store applies to plain values only; containers are merged, and added when absent, in
// every mode. Adding {a: {y: 2}} to {a: {x: 1}} gives {a: {x: 1, y: 2}}, while a second x inside a
// would throw ErrAlreadyExists. Where the destination holds another type under a container's name,
// that entry is left as it is.
void StoreValues(ValuesFactory* factory, Params* dest, Params* source, Store store) {
    ZQSTD_CHECK(factory, pFactory);
    ForEachEntry(source, [&](const wchar_t* name, Value* value) {
        ParamsValue* nested = ValueAs<ParamsValue>(value);
        if (!nested) {
            (dest->*store)(name, value);
        } else if (ParamsValue* target = NestedTarget(factory, dest, name)) {
            if (target->GetValue() && nested->GetValue())
                StoreValues(factory, target->GetValue(), nested->GetValue(), store);
            else
                target->SetValue(nested->GetValue());
        }
    });
}

void CopyOver(Params* dest, Params* pSrc) {
    ZQSTD_CHECK(pSrc, pSrc);
    if (dest == pSrc)
        return;
    // Before the clearing, as either container may be nested in the other.
    ParamsPtr copy;
    pSrc->Duplicate(copy.Out());
    dest->Clear();
    // Hands the entries over without copying them again, since nobody else holds the copy.
    dest->MoveFrom(copy);
}

// Builds a tree with a single branch and merges it in. The path a, b with the name c becomes {a:
// {b: {c: value}}}, so missing levels appear and the neighbours of a, b and c stay. A null or
// empty path puts the value directly into the mount point.
void ReplaceValueByPathI(Params* mountPoint, const wchar_t* const* path, const std::wstring& name, Value* value) {
    const ParamsPtr root = MakeParams();
    Params* level = root;
    for (; path && *path; ++path) {
        const ParamsPtr below = MakeParams();
        level->ReplaceValue(*path, MakeParamsValue(below));
        // The value just stored in the parent keeps this container alive once `below` goes out of
        // scope.
        level = below;
    }
    level->ReplaceValue(name.c_str(), value);
    ApplyParams(&ProcessFactory(), mountPoint, root, ApplyReplace);
}

}  // namespace

void ReplaceValueByPath(Params* pMountPoint, const wchar_t* const* ppPath, const std::wstring& name, Value* pValue) {
    ZQSTD_CHECK(pMountPoint, pMountPoint);
    ZQSTD_CHECK(pValue, pValue);
    ReplaceValueByPathI(pMountPoint, ppPath, name, pValue);
}

void ApplyParams(ValuesFactory* pFactory, Params* pDest, Params* pSrc, uint32_t dwFlags) {
    ZQSTD_CHECK(pDest, pDest);
    // The whole number is compared, so the argument names one operation and is not a set of bits
    // to combine.
    switch (dwFlags) {
    case ApplySet:
        return StoreValues(pFactory, pDest, pSrc, &Params::SetValue);
    case ApplyAdd:
        return StoreValues(pFactory, pDest, pSrc, &Params::AddValue);
    case ApplyReplace:
        return StoreValues(pFactory, pDest, pSrc, &Params::ReplaceValue);
    case ApplyDelete:
        return DeleteParamsValues(pDest, pSrc);
    case ApplyCopy:
        return CopyOver(pDest, pSrc);
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "dwFlags");
    }
}

// Removes from the destination what the source names; the contents of plain source values do not
// matter. From {a: {x: 1, y: 2}, b: 3} the source {a: {x: 0}, b: 0} leaves {a: {y: 2}}. A null
// source, at the top, clears everything.
void DeleteParamsValues(Params* pDest, Params* pSrc) {
    ZQSTD_CHECK(pDest, pDest);
    if (!pSrc)
        return pDest->Clear();
    ForEachEntry(pSrc, [pDest](const wchar_t* name, Value* value) {
        ParamsValue* nested = ValueAs<ParamsValue>(value);
        // A params value without a container stands for the whole entry, which is then deleted and
        // must exist.
        if (!nested || !nested->GetValue()) {
            // Only a plain value may be absent.
            pDest->DeleteValue(name, nested != nullptr);
            return;
        }
        ValuePtr existing;
        pDest->GetValue(name, existing.Out());
        if (const ParamsPtr below = ParamsValueOrDefault(existing, nullptr))
            DeleteParamsValues(below, nested->GetValue());
    });
}

// The first tree wins: {x: 1} and {x: 2, y: 3} give {x: 1, y: 3}. The merge works on a duplicate
// of the second, so that one stays unchanged. With one tree null the result is a duplicate of the
// other, with both null it is null.
void MergeParams(Params* pFirst, Params* pSecond, Params** ppResult) {
    ZQSTD_CHECK_OUT(ppResult);
    ParamsPtr result;
    if (Params* base = pSecond ? pSecond : pFirst)
        base->Duplicate(result.Out());
    if (pFirst && pSecond)
        ApplyParams(&ProcessFactory(), result, pFirst, ApplyReplace);
    *ppResult = result.Detach();
}

}  // namespace ZQPAR
