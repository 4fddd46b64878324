#include "tests/support/protected_data.h"

#include <sys/stat.h>

#include <map>
#include <stdexcept>

#include "platform/process.h"
#include "std/conf/config_flags.h"
#include "std/conf/product_mode.h"
#include "std/conv/conv.h"
#include "std/startup/suffix.h"
#include "tests/support/process.h"

namespace support {

namespace {

constexpr const char* kFlagKey = "thirty-two bytes of the flag key";

std::string Hex(std::string_view bytes) {
    return ZQSTD::Bin2Hex(bytes.data(), bytes.size());
}

std::string Make(const char* what, std::initializer_list<std::string_view> arguments) {
    Command command{{"/usr/bin/python3", DBEXEC_PROTECT_SCRIPT, what}};
    for (const std::string_view argument : arguments)
        command.argv.push_back(Hex(argument));
    const RunResult result = Run(command);
    if (result.status != 0)
        throw std::runtime_error("protect.py failed: " + result.err);
    return result.out;
}

const std::string& ContainerKey() {
    static const std::string key = Make("new_key", {"RSA"});
    return key;
}

void WriteOwnerOnlyFile(const std::string& path, std::string_view bytes) {
    WriteFile(path, bytes);
    ::chmod(path.c_str(), 0600);
}

}  // namespace

const std::string& PrivateKey(const std::string& kind) {
    static std::map<std::string, std::string> keys;
    std::string& key = keys[kind];
    if (key.empty())
        key = Make("new_key", {kind});
    return key;
}

std::string SizedField(std::string_view bytes) {
    std::string field;
    for (const int shift : {0, 8, 16, 24})
        field += static_cast<char>(bytes.size() >> shift);
    return field.append(bytes);
}

std::string KeyList(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string item = "\xFF\x01";
    for (const auto& [initString, key] : records)
        item += SizedField(initString) + SizedField(key);
    return item;
}

std::string InitStringFor(const std::string& cipher) {
    return "key:key_type=any;alg:cipher_type=" + cipher;
}

std::string LegacyBlob(const std::string& privateKey, const std::string& plain, const std::string& kindTag,
                       const std::string& sessionKey) {
    return Make("legacy_blob", {kindTag, privateKey, plain, sessionKey});
}

std::string Version1Blob(const std::string& privateKey, const std::string& cipher, const std::string& plain) {
    return Make("version1_blob", {"HOST", privateKey, InitStringFor(cipher), cipher, plain});
}

std::string ContainerValue(const std::string& plain, const std::string& cipher, const std::string& sessionKey) {
    return Make("container_value", {ContainerKey(), cipher, sessionKey, plain});
}

ProtectedStore::ProtectedStore(Way way) : m_way(way), m_previousMode(ZQSTD_GetGfhMode()) {
    ZQSTD_SetGfhMode(way == Way::Flags ? ZQSTD::GfhMode_Files : ZQSTD::GfhMode_Default);
    WriteOwnerOnlyFile(KeyFilePath(), Hex(kFlagKey) + "\n");
}

ProtectedStore::~ProtectedStore() {
    ZQSTD_SetGfhMode(m_previousMode);
}

void ProtectedStore::Put(const std::string& item, const std::string& plain) const {
    if (m_way == Way::Flags)
        return PutRaw(item, Make("flag_value", {kFlagKey, plain}));
    WriteOwnerOnlyFile(ContainerPath(item), ContainerKey());
    PutRaw(item, ContainerValue(plain));
}

void ProtectedStore::PutRaw(const std::string& item, const std::string& value) const {
    const auto flags = ZQSTD::GetConfigFlagsPtr(L".core", L".independent", L"external", ZQSTD::FlagsRoot_Shared);
    const std::wstring name = ZQSTD::AnsiToWide(item);
    if (m_way == Way::Flags)
        flags->SaveFlag(name.c_str(), ZQSTD::AnsiToWide(value).c_str());
    else
        flags->SaveFlag(name.c_str(), ZQSTD::MakeMemoryChunk(value.data(), value.size()).Get());
}

std::string ProtectedStore::ProtectPassword(std::wstring_view password) const {
    Put(kHostKeyItem, PrivateKey("RSA"));
    return LegacyBlob(PrivateKey("RSA"), platform::EncodeUtf16Le(password));
}

std::string ProtectedStore::ContainerPath(const std::string& item) {
    return platform::AllUsersProfile() + "/TalvorenLab/keys/" + item + ZQSTD::WideToAnsi(ZQSTD::GetLlSuffixDecorated());
}

}  // namespace support
