#include "std/zqvtpwd/zqvtpwd.h"

#include "platform/field_reader.h"
#include "std/err/catch.h"
#include "std/trc/trace.h"
#include "std/zqvtpwd/cipher.h"
#include "std/zqvtpwd/decrypt.h"
#include "std/zqvtpwd/keys.h"
#include "std/zqvtpwd/result.h"

namespace ZQVTPWD {

namespace {

using platform::FieldReader;

// A legacy blob starts with the tag of its key kind, so never with a zero.
constexpr std::string_view kVersion1Marker("\0\1", 2);

constexpr size_t kMacSize = 32;

Envelope ReadEnvelope(FieldReader& reader) {
    const Envelope envelope = {reader.SizedField(), reader.SizedField(), reader.SizedField()};
    if (!reader.EndedExactly())
        ZQVTPWD_THROW(ZQVTPWD_E_FORMAT);
    return envelope;
}

KeyRecord GetKey(ByteView keyId) {
    KeyRecord record;
    ZQVTPWD_CHECK(FindKey(keyId, record));
    return record;
}

std::string_view AlgSection(const KeyRecord& record) {
    return GetInitStringSection(record.initString, "alg:");
}

SecretBytes UnprotectLegacy(ByteView blob) {
    FieldReader reader(blob);
    const ByteView kindTag = reader.Bytes(kKindTagSize);
    if (!FindKeyKind(AsText(kindTag)))
        ZQVTPWD_THROW(ZQVTPWD_E_FORMAT);
    const auto crc = reader.Number<uint32_t>();
    const Envelope envelope = ReadEnvelope(reader);

    std::array<uint8_t, kKeyIdSize> keyId;
    const ZQSTD::Md5Digest digest = Md5OfString(kDefaultInitString);
    std::copy(digest.begin(), digest.end(), std::copy(kindTag.begin(), kindTag.end(), keyId.begin()));
    const KeyRecord record = GetKey(keyId);
    return Decrypt(AlgSection(record), record.key, envelope, crc);
}

SecretBytes UnprotectVersion1(ByteView afterMarker) {
    if (afterMarker.empty())
        ZQVTPWD_THROW(ZQVTPWD_E_INVALIDARG);
    FieldReader reader(afterMarker);
    const ByteView keyId = reader.Bytes(kKeyIdSize);
    const ByteView mac = reader.Bytes(kMacSize);
    const Envelope envelope = ReadEnvelope(reader);

    const KeyRecord record = GetKey(keyId);
    return DecryptVersion1(AlgSection(record), record.key, envelope, mac);
}

Result UnprotectData_(ByteView blob, void** ppPlain, size_t* pPlainSize) {
    Result result = ZQVTPWD_OK;
    try {
        if (blob[0] != 0)
            HandOut(UnprotectLegacy(blob), ppPlain, pPlainSize);
        else if (AsText(blob).starts_with(kVersion1Marker))
            HandOut(UnprotectVersion1(blob.subspan(kVersion1Marker.size())), ppPlain, pPlainSize);
        else
            result = ZQVTPWD_E_INVALIDARG;
    } catch (...) {
        result = ResultOf(ZQERR::TraceError(ZQERR_CAUGHT(), {L"", __FILE__, __LINE__, "ZQVTPWD::UnprotectData_"}));
    }
    if (result != ZQVTPWD_OK) {
        ZQSTD_TRACE(4, kModule, L"%hs: Wrong unprotect data, file '%hs', line '%u'", "ZQVTPWD::UnprotectData_",
                    __FILE__, __LINE__);
    }
    return result;
}

}  // namespace

}  // namespace ZQVTPWD

using namespace ZQVTPWD;

Result ZQVTPWD_UnprotectData(const void* data, size_t size, void** ppPlain, size_t* pPlainSize) noexcept {
    Result result = ZQVTPWD_E_INVALIDARG;
    if (data && size != 0 && ppPlain && pPlainSize)
        result = UnprotectData_(AsBytes(data, size), ppPlain, pPlainSize);
    else
        ZQSTD_TRACE(4, kModule, L"Bad incoming args: file:%hs, line:%u", __FILE__, __LINE__);

    if (result != ZQVTPWD_OK)
        ZQSTD_TRACE(4, kModule, L"Decrypt data, result:%d, file:%hs, line:%u", result, __FILE__, __LINE__);
    return result;
}
