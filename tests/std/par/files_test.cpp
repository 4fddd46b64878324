#include <filesystem>

#include "tests/std/par/fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace ZQPAR {
namespace {

using Files = WithParams;

TEST_F(Files, AreReadInEitherForm) {
    const support::TempDir dir;
    const ParamsPtr written = MakeParams({{L"v", Binary(Noise(100'000))}});
    for (const uint32_t flags : {ZQPAR_SF_BINARY, ZQPAR_SF_BINARY | ZQPAR_SF_ZLIB, 0U}) {
        support::WriteFile(dir.Path("file"), Save(written, flags));
        ParamsPtr params;
        uint32_t found = UINT32_MAX;
        ZQPAR_DeserializeFromFile(dir.WidePath("file"), &found, params.Out());
        EXPECT_TRUE(Same(params, written));
        EXPECT_EQ(found, flags);
    }

    ParamsPtr params;
    support::WriteFile(dir.Path("empty"), "");
    EXPECT_ERROR(ZQSTD::ErrBadFormat, ZQPAR_DeserializeFromFile(dir.WidePath("empty"), nullptr, params.Out()));
}

TEST_F(Files, BesideAProgramTranslateItsTexts) {
    // Computed with Python's hashlib. The identifier of "Quit" holds a '+' and that of "Close" a '/'.
    const wchar_t* const greeting = L"L_HWSAmsfvQxjGtJlaIbhAT2";
    const wchar_t* const quit = L"L_FwWYNceNZ7KKv__yeeJzPs1";
    const wchar_t* const close = L"L_Nlf_8YxeOYACCeL8BrpEJ2";
    const wchar_t* const save = L"L_IXgKF5LXAr8YeT4jZvgtL1";

    const support::TempDir dir;
    std::filesystem::copy_file(TRANSLATE_PROGRAM, dir.Path("translate"));
    support::WriteFile(dir.Path("a.qgloc"), Save(MakeParams({{greeting, L"Grüß dich 👋"}, {quit, L"Früher"}})));
    support::WriteFile(dir.Path("b.qgloc"), Save(EveryType()).substr(0, 50));
    support::WriteFile(dir.Path("c.qgloc"), Save(MakeParams({{quit, L"Später"}, {close, 5}})));
    support::WriteFile(dir.Path("d.txt"), Save(MakeParams({{save, L"Sichern"}})));

    const support::RunResult result = support::Run({{dir.Path("translate"), "Привет 😀", "Quit", "Close", "Save"}});
    EXPECT_EQ(result.out, "Grüß dich 👋\nSpäter\n\nSave\n");
    EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace ZQPAR
