// Location strings and the name expressions inside them.

#include "zaz/prss/location.h"
#include "fuzz/fuzz.h"
#include "std/par/errors.h"
#include "zaz/prss/errors.h"
#include "zaz/prss/name_convertor.h"

namespace {

class Pairs final : public ZQPRSS::NameConvertorNames {
public:
    void OnNameValue(const std::wstring& name, const std::wstring& /*value*/) override {
        if (name.empty())
            fuzz::Fail("a pair without a name");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    const std::wstring text = fuzz::WideOf(data, size);
    Pairs pairs;
    fuzz::Expect([&] { ZQPRSS::NameConvertor().Parse(text, &pairs); });
    // A key that comes twice is the container's complaint.
    const fuzz::Expected twice{ZQPAR::kModule, ZQPAR::ErrAlreadyExists};
    ZQPAR::ParamsPtr keys;
    fuzz::Expect([&] { ZQPRSS::ParseLocation(text, keys.Out()); }, {fuzz::kBadFormat, twice});
    // A location that parses may still name no type, or one without a file.
    fuzz::Expect(
        [&] { ZQPRSS::ResolveLocation(text); },
        {fuzz::kBadFormat, {ZQPAR::kModule, fuzz::kAnyCode}, {ZQPRSS::kModule, ZQPRSS::ErrProductNotInstalled}});
    return 0;
}
