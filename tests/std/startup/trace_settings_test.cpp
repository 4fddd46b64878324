/*
 * Checks how trace settings are gathered from the command line, the registry and the environment,
 * how a command line is masked before it is logged, and what a real process writes when its trace
 * starts. The settings tests share one registry key per component within a fresh profile, so
 * values written early stay in force for later checks. The last test joins the parts: settings
 * written for the probe decide its trace file, which must hold the masked command line.
 */
#include "std/startup/trace_settings.h"

#include <gmock/gmock.h>

#include "std/startup/program_path.h"
#include "std/startup/trace_versions.h"
#include "tests/std/startup/probe.h"
#include "tests/support/installation.h"

namespace {

using namespace ZQSTD;
using support::Arguments;
using support::WriteComponentValue;
using testing::ContainsRegex;
using testing::HasSubstr;

// The option names handed to MaskedCommandLine. It needs them to tell an option's value from a
// password: after "-i", "/proc/a b.sql" stays readable, though it begins like "/p" with text typed
// onto it.
constexpr std::wstring_view kOptionNames[] = {L"i", L"o", L"p", L"u", L"b", L"s", L"d", L"tl"};

TEST(TraceSettings, TheOptionComesBeforeTheRegistryAndThatBeforeTheVariable) {
    // A level of zero, or one that can't be read, counts as not given and passes the question on:
    // "-tl 0" with registry 3 gives 3. A negative level settles it as 0, so "-tl -1" turns tracing
    // off despite registry 3. Large values are capped at 7, even 4294967296, which no longer fits
    // 32 bits.
    const std::tuple<Arguments, const char*, const char*, int> cases[] = {
        {{L"-tl", L"2"}, "3", "4", 2},  {{L"/TL", L"0x5"}, "", "", 5},
        {{L"-tl", L"0"}, "3", "4", 3},  {{L"-tl", L"x"}, "", "4", 4},
        {{L"-tl"}, "0", "4", 4},        {{L"-tl", L"4294967296"}, "", "", 7},
        {{L"-tl", L"-1"}, "3", "4", 0}, {{}, "", "5x", 0},
        {{L"-tf", L"/f"}, "", "", 0},   {{}, "49966", "", 7},
    };
    const support::FreshProfile profile;
    for (const auto& [arguments, registry, variable, level] : cases) {
        WriteComponentValue("34/P/1/Debug/TraceLevel", registry);
        const support::ScopedEnv scope("ZQVTQG_ENV_TRACELEVEL", variable);
        const TraceSettings settings = GetTraceInfo(true, arguments.Get(), L"P", L"1");
        EXPECT_EQ(settings.level, level) << MaskedCommandLine(arguments.Get(), kOptionNames);
        // A file name comes only with a level above zero; "-tf /f" alone yields none.
        EXPECT_EQ(settings.file.empty(), level == 0);
    }

    // Outputs keep their values when there is nothing to trace: once with the command line
    // switched off, once with an empty component name. The first call asks for "Other" because the
    // registry still holds 49966 for "P".
    std::wstring file = L"kept";
    int level = -9;
    GetTraceSettings(false, Arguments{L"-tl", L"2"}.Get(), L"Other", L"1", file, &level);
    GetTraceSettings(true, Arguments{L"-tl", L"2"}.Get(), L"", L"1", file, &level);
    EXPECT_EQ(file, L"kept");
    EXPECT_EQ(level, -9);
}

TEST(TraceSettings, TheOtherItemsHaveTheirOwnSources) {
    const support::FreshProfile profile;
    const support::ScopedEnv variable("ZQVTQG_ENV_TRC_NOFILE", "3");
    const Arguments arguments{L"-tl", L"1", L"-nofile", L"1", L"-df", L"0x2"};
    const auto crashFlags = [&](bool bUseCmdLine) {
        // Starts at a value that no source supplies, so an untouched output can be told from a
        // flag that was read.
        int flags = 5;
        GetExcptFlags(bUseCmdLine, arguments.Get(), L"P", L"1", &flags);
        return flags;
    };
    // The default name joins the program's folder, "$", the program name and the component; "-tf"
    // replaces the whole path.
    EXPECT_EQ(GetTraceInfo(true, arguments.Get(), L"P", L"1").file, GetExeDirectory() + L"$test_startup-P.log");
    EXPECT_EQ(GetTraceInfo(true, Arguments{L"-tl", L"1", L"-tf", L"/a/b"}.Get(), L"P", L"1").file, L"/a/b");
    EXPECT_EQ(GetTraceInfo(false, nullptr, L"P", L"1").noFile, 3);
    EXPECT_EQ(crashFlags(false), 5);
    EXPECT_EQ(crashFlags(true), 2);

    WriteComponentValue("34/P/1/Debug/NoFile", "2");
    WriteComponentValue("34/P/1/Debug/ExcptFlags", "0");
    EXPECT_EQ(GetTraceInfo(false, nullptr, L"P", L"1").noFile, 2);
    // With all three sources present the command line's 1 beats the registry's 2, which beat the
    // variable's 3 one line earlier.
    EXPECT_EQ(GetTraceInfo(true, arguments.Get(), L"P", L"1").noFile, 1);
    // The order is reversed for these flags, and a registry zero is a real value: it overrides
    // "-df 0x2", whereas a trace level of zero would be passed over.
    EXPECT_EQ(crashFlags(true), 0) << "here the registry wins";

    // Megabytes become bytes and stop at 100 MB, so 4294967295 gives 104857600 instead of
    // overflowing.
    for (const auto& [megabytes, bytes] : {std::pair{"0", 0}, {"2", 2 << 20}, {"4294967295", 100 << 20}}) {
        WriteComponentValue("34/P/1/Debug/TraceMaxSizeMB", megabytes);
        EXPECT_EQ(GetTraceInfo(false, nullptr, L"P", L"1").sizeLimit, bytes);
    }
}

TEST(MaskedCommandLine, HidesWhateverWasMeantAsThePassword) {
    // The argument after "-p" is hidden even if it looks like an option, and hiding goes on until
    // a known option follows. A password with a blank typed without quotes arrives as two
    // arguments, so "-p my secret -b" must become "-p *** *** -b". A "-p" at the end has nothing
    // to hide. Empty arguments and those with blanks are quoted.
    const std::pair<Arguments, const wchar_t*> cases[] = {
        {{}, L""},
        {{L"-i", L"/srv/a b.sql", L"-p", L"secret", L"/o", L""}, LR"(-i "/srv/a b.sql" -p *** /o "")"},
        {{L"/P", L"/secret", L"-u", L"me"}, L"/P *** -u me"},
        {{L"-p", L"-secret", L"-p", L"-p", L"secret"}, L"-p *** -p *** ***"},
        {{L"-p", L"my", L"secret", L"-b"}, L"-p *** *** -b"},
        {{L"-psecret", L"-P=secret", L"-p"}, L"-p*** -P*** -p"},
        // Typed onto "/p" where no option's value stands; an option's value that begins so is a path.
        {{L"-tl", L"1", L"/psecret", L"-i", L"/proc/a b.sql", L"-o", L"/Pub/r.xml"},
         LR"(-tl 1 /p*** -i "/proc/a b.sql" -o /Pub/r.xml)"},
        {{L"-i", L"/proc/self/cwd/s.sql", L"/P", L"x", L"/proc/y", L"/tl", L"1"},
         L"-i /proc/self/cwd/s.sql /P *** *** /tl 1"},
        // What may hold a secret in the server, the database and the login; a plain name stays.
        {{L"-s", L"postgres://app:secret@db/x", L"-d", L"dbname=x password=secret", L"-u", L"app:secret@db"},
         LR"(-s postgres://app:***@db/x -d "dbname=x password=***" -u app:***@db)"},
        {{L"-s", L"db1.example.com:5432", L"-d", L"inventory", L"-u", L"report"},
         L"-s db1.example.com:5432 -d inventory -u report"},
    };
    for (const auto& [arguments, line] : cases)
        EXPECT_EQ(MaskedCommandLine(arguments.Get(), kOptionNames), line);
}

using TraceOfAProcess = ProbeTest;

TEST_F(TraceOfAProcess, StartsFromTheRegistryAndOpensWithTheDiagnostics) {
    const support::TempDir traces;
    WriteComponentValue("34_i2/probe/1.0/Debug/TraceLevel", "dword:7\n");
    WriteComponentValue("34_i2/probe/1.0/Debug/TraceDir", traces.Path());
    WriteComponentValue("34_i2/probe/1.0/Debug/TraceSuffix", "b\n");
    ASSERT_EQ(support::Run(Probe({"versions", "--stp", "i2", "-p", "/hunter2"}, {"ZQVTQG_ENV_TRCSUFFIX=a"})).status, 0);

    // The name is built from the program, the installation suffix "i2", the component and, after
    // "~", both trace suffixes: "a" from the variable, then "b" from the registry without its
    // newline.
    const std::string trace = support::ReadFile(traces.Path("$pro-be_2_i2-probe~ab.log"));
    EXPECT_THAT(trace, HasSubstr("Commandline: `versions --stp i2 -p ***`"));
    EXPECT_THAT(trace, Not(HasSubstr("hunter2")));
    // "[1-9]" asks for a number that doesn't start with zero, so a figure that couldn't be
    // obtained and was printed as 0 fails.
    for (const char* line :
         {"OS version: [1-9]", "Processors: [1-9]", "Physical memory total: [1-9]", " WorkingSetSize=[1-9]",
          "Module 'pro-be_2', version:1.0.0.0, address:0x[0-9A-F]+, size:[1-9]",
          "Module 'libc.so.6', version:6.0.0.0, [^\n]*filename:'/"})
        EXPECT_THAT(trace, ContainsRegex(line));
    // Format errors carry this prefix, so its absence shows that no diagnostic line was written
    // with arguments that didn't fit.
    EXPECT_THAT(trace, Not(HasSubstr("[TRACING]")));
}

}  // namespace
