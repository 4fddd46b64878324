#pragma once

#include "std/par/errors.h"
#include "std/par/value.h"

namespace ZQSTD {
struct HeapWstrArray;
}

namespace ZQPAR {

/// A map from non-empty names to values, in the order of the names' UTF-16 units. Case matters.
///
/// Any number of threads may read a container, but a writer must be alone. There is no lock: a write that overlaps
/// another use stops the process, and so does a write to a read-only container.
class Params : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQPAR::Params";

    /// A deep copy. No copy is read-only.
    virtual void Clone(Params** ppParams) = 0;

    /// Copies the nested containers and shares all other values, arrays too.
    virtual void Duplicate(Params** ppParams) = 0;

    /// Negative, 0 or positive: by the number of entries, then entry by entry.
    virtual int Compare(Params* pParams) = 0;

    /// An existing name is ErrAlreadyExists.
    virtual void AddValue(const wchar_t* name, Value* value) = 0;

    /// Adds or replaces.
    virtual void ReplaceValue(const wchar_t* name, Value* value) = 0;

    /// An absent name gives false, or ErrNotExist with `bThrow`.
    virtual bool DeleteValue(const wchar_t* name, bool bThrow) = 0;

    /// For these two an absent name is ErrNotExist.
    virtual void SetValue(const wchar_t* name, Value* value) = 0;
    virtual void GetValue(const wchar_t* name, Value** ppValue) = 0;

    virtual bool GetValueNoThrow(const wchar_t* name, Value** ppValue) = 0;

    /// Fills an empty array.
    virtual void GetNames(ZQSTD::HeapWstrArray& names) = 0;

    virtual void Clear() = 0;
    virtual bool DoesExist(const wchar_t* name) = 0;

    /// Stores a clone of each of the source's values, replacing those of the same names.
    virtual void CopyFrom(Params* pSrc) = 0;

    /// Stores the source's values themselves and clears it.
    virtual void MoveFrom(Params* pSrc) = 0;

    virtual size_t GetSize() = 0;

    /// Freezes the entries of this container and of those nested in it, for good. The values' setters still work.
    virtual void MakeReadOnly() = 0;
};

class EnumValuesCallback : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQPAR::EnumValuesCallback";

    /// Must not change the container that is being walked.
    virtual void OnValue(const wchar_t* szwName, Value* pValue) = 0;
};

/// The walk over a container's entries, which every container offers.
class EnumValues : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQPAR::EnumValues";

    virtual void Enumerate(EnumValuesCallback* pCallback) = 0;
};

/// ZQPAR_CreateParams in a holder.
ParamsPtr MakeParams();

}  // namespace ZQPAR

/// Counted start and stop of the params module, which also holds the runtime base.
void ZQPAR_Initialize();
void ZQPAR_Deinitialize();

/// A new empty container; ZQSTD 1185 while the module is stopped.
void ZQPAR_CreateParams(ZQPAR::Params** ppParams);
