/*
 * Keeps configuration flags as typed values under one registry key per product, version and sub
 * key. Loads go through DoLoadFlag, which opens the key and runs the query of the typed overload;
 * saves go through DoWrite, which creates the key if needed and calls the matching RegKey setter.
 * Exceptions and error codes in both are kept from the caller, who gets the default or no sign of
 * a failed save. Doubles pass through the base class as text.
 */
#include "std/conf/flags_base.h"
#include "std/conf/reg_key.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/startup/product_paths.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

class RegistryConfigFlagsImpl : public ConfigFlagsBase {
public:
    // Only composes the key path; a sub key adds one more level after a backslash. The key is
    // created by the first save.
    RegistryConfigFlagsImpl(const wchar_t* szwProduct, const wchar_t* szwVersion, const wchar_t* szwSubKey)
        : ConfigFlagsBase(szwSubKey), m_path(GetComponentRegPath(szwProduct, szwVersion)) {
        if (!IsEmpty(szwSubKey))
            m_path.append(L"\\").append(szwSubKey);
    }

    using ConfigFlagsBase::LoadFlag;
    using ConfigFlagsBase::SaveFlag;

    CAutoPtr<MemoryChunk> LoadFlag(const wchar_t* szwName, MemoryChunk* pDefault) override {
        std::string bytes;
        const bool found = DoLoadFlag(szwName, [&](const RegKey& key) { return key.QueryBinaryValue(bytes, szwName); });
        // An empty value that was found gives null and not the default. The view refers to the
        // local string or to the default's own memory, and both live until ChunkOf is done.
        return ChunkOf(found ? bytes : BytesOf(pDefault));
    }

    int64_t LoadFlag(const wchar_t* szwName, int64_t defaultValue) override {
        // Preset with the default, which stays when the key cannot be opened or the value cannot
        // be read; that is why the result of DoLoadFlag is not looked at.
        auto value = static_cast<uint64_t>(defaultValue);
        DoLoadFlag(szwName, [&](const RegKey& key) { return key.QueryQwordValue(szwName, &value); });
        TraceNumber(kLoad, szwName, value);
        return static_cast<int64_t>(value);
    }

    int32_t LoadFlag(const wchar_t* szwName, int32_t defaultValue) override {
        // Goes through the unsigned type and back without loss: -1 becomes 0xFFFFFFFF and returns
        // as -1.
        auto value = static_cast<uint32_t>(defaultValue);
        DoLoadFlag(szwName, [&](const RegKey& key) { return key.QueryDwordValue(szwName, &value); });
        TraceNumber(kLoad, szwName, value);
        return static_cast<int32_t>(value);
    }

    void SaveFlag(const wchar_t* szwName, MemoryChunk* pValue) override {
        // Traced before the write, so the line shows the attempt and not a success.
        TraceBytes(kSave, szwName, BytesOf(pValue));
        DoWrite(szwName, &RegKey::SetBinaryValue, BytesOf(pValue));
    }

    void SaveFlag(const wchar_t* szwName, const wchar_t* szwValue) override {
        TraceText(kSave, szwName, OrEmpty(szwValue));
        DoWrite(szwName, &RegKey::SetStringValue, OrEmpty(szwValue));
    }

    void SaveFlag(const wchar_t* szwName, int64_t value) override {
        TraceNumber(kSave, szwName, static_cast<uint64_t>(value));
        DoWrite(szwName, &RegKey::SetQwordValue, static_cast<uint64_t>(value));
    }

    void SaveFlag(const wchar_t* szwName, int32_t value) override {
        TraceNumber(kSave, szwName, static_cast<uint32_t>(value));
        DoWrite(szwName, &RegKey::SetDwordValue, static_cast<uint32_t>(value));
    }

private:
    std::optional<std::wstring> LoadText(const wchar_t* szwName) override {
        std::wstring text;
        // The query tells a missing flag from an empty string: the first gives nullopt, the second
        // an empty text.
        if (!DoLoadFlag(szwName, [&](const RegKey& key) { return key.QueryStringValue(text, szwName); }))
            return std::nullopt;
        return text;
    }

    // True only if the key was opened and the query succeeded; the query does not run on a key
    // that failed to open. What the query found is left in the variables its lambda captured.
    template <class Query>
    bool DoLoadFlag(const wchar_t* szwName, Query query) const try {
        CheckName(szwName);
        HoldIfSecret(szwName);
        RegKey key;
        // Opens without creating, so that reading a flag leaves no empty key behind.
        platform::ErrorCode error = key.Open(m_path);
        if (!error)
            error = query(key);
        // Most flags are never set, and every start reads some twenty: the miss is not worth an exception.
        if (error && IsTraced(5, kFlagsModule))
            ZQERR::TraceError(MakeSystemError(nullptr, error, __FILE__, __LINE__, true), ZQERR_SITE(kFlagsModule), {5});
        return !error;
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kFlagsModule, {5});
        return false;
    }

    // The setter is a pointer to one of the Set methods of RegKey, and Value must be convertible
    // to its second parameter. It runs only if the key could be created or opened.
    template <class Setter, class Value>
    void DoWrite(const wchar_t* szwName, Setter set, Value value) const try {
        CheckName(szwName);
        RegKey key;
        platform::ErrorCode error = key.Create(m_path);
        if (!error)
            error = (key.*set)(szwName, value);
        // Thrown for the handler just below, so that error codes and exceptions are traced in the
        // same way.
        if (error)
            ZQSTD_ThrowErrorCode(nullptr, error, __FILE__, __LINE__, true);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kFlagsModule, {5});
    }

    std::wstring m_path;
};

}  // namespace

CAutoPtr<ConfigFlags> MakeRegistryConfigFlags(const wchar_t* szwProduct, const wchar_t* szwVersion,
                                              const wchar_t* szwSubKey) {
    return MakeObject<RegistryConfigFlagsImpl>(szwProduct, szwVersion, szwSubKey);
}

}  // namespace ZQSTD
