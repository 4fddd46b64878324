#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "std/conf/config_flags.h"

namespace ZQSTD {

inline constexpr const wchar_t* kFlagsModule = L"ZQFLAGS";

/// What the two stores share: the doubles, which travel as text, and the trace lines, which show no secret.
class ConfigFlagsBase : public ConfigFlags {
public:
    explicit ConfigFlagsBase(const wchar_t* szwSubKey);

    using ConfigFlags::LoadFlag;
    using ConfigFlags::SaveFlag;

    double LoadFlag(const wchar_t* szwName, double defaultValue) final;
    std::wstring LoadFlag(const wchar_t* szwName, const wchar_t* szwDefault) final;
    void SaveFlag(const wchar_t* szwName, double value) final;

protected:
    static constexpr const wchar_t* kLoad = L"LoadFlag";
    static constexpr const wchar_t* kSave = L"SaveFlag";

    /// Empty when the flag cannot be read.
    virtual std::optional<std::wstring> LoadText(const wchar_t* szwName) = 0;

    static void CheckName(const wchar_t* szwName);

    /// Before a flag whose name marks a secret is read, makes the process hold secrets (platform::HoldSecrets).
    static void HoldIfSecret(const wchar_t* szwName);

    static std::string_view BytesOf(MemoryChunk* chunk);
    static CAutoPtr<MemoryChunk> ChunkOf(std::string_view bytes);

    static void TraceNumber(const wchar_t* operation, const wchar_t* szwName, uint32_t value);
    static void TraceNumber(const wchar_t* operation, const wchar_t* szwName, uint64_t value);
    void TraceText(const wchar_t* operation, const wchar_t* szwName, std::wstring_view text) const;
    void TraceBytes(const wchar_t* operation, const wchar_t* szwName, std::string_view bytes) const;

private:
    std::wstring Shown(const wchar_t* szwName, std::wstring_view text) const;

    bool m_holdsProtectedItems;
};

CAutoPtr<ConfigFlags> MakeRegistryConfigFlags(const wchar_t* szwProduct, const wchar_t* szwVersion,
                                              const wchar_t* szwSubKey);
CAutoPtr<ConfigFlags> MakeFileConfigFlags(const wchar_t* szwProduct, const wchar_t* szwVersion,
                                          const wchar_t* szwSubKey, FlagsRoot rootType);

}  // namespace ZQSTD
