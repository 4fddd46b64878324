// The marks in SQL text that FixIds rewrites, in the PostgreSQL dialect. A malformed mark is ZQSTD 1198 and a type
// that the dialect lacks ZQSTD 1187; a text that is a name must pass as one.

#include "fuzz/fuzz.h"
#include "server/db/postgres/literals.h"
#include "server/dbutils/db_fixids.h"

namespace {

/// The literals' owner, which lives as long as the run.
class Owner final : public ZQSTD::ZQBaseQI {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    bool QueryInterface(const char* /*szTypeName*/, void** /*ppObject*/) override { return false; }
};

ZQDB::DbLiterals& Literals() {
    static Owner owner;
    static ZQDBPOSTGRES::DbLiteralsImpl literals(owner);
    return literals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size == 0)
        return 0;
    const bool variant = data[0] & 1;
    const std::wstring text = fuzz::WideOf(data + 1, size - 1);
    const fuzz::Expected malformed{ZQSTD::kModule, ZQSTD::ErrAssertionFailed};
    fuzz::Expect([&] { ZQDBUT::FixIds(text, &Literals(), variant); },
                 {malformed, {ZQSTD::kModule, ZQSTD::ErrBadParameter}});
    if (ZQDBUT::IsName(text) && !fuzz::Expect([&] { ZQDBUT::FixIds(L"$" + text, &Literals(), variant); }, {malformed}))
        fuzz::Fail("a name is not taken for one", text);
    return 0;
}
