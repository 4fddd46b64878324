/*
 * Checks where the suffix of an installation comes from, which suffixes are refused, and how the
 * accepted one shapes cluster type, hosted mode, registry keys and the data directory. The first
 * test runs the probe program with a marker file beside it, while the others call the library in
 * this process. There the suffix is state shared by the whole process, so tests set it through a
 * scope object, and those that touch stored values or files start from a fresh profile.
 */
#include "std/startup/suffix.h"

#include "std/conv/conv.h"
#include "std/startup/cluster.h"
#include "std/startup/product_paths.h"
#include "tests/std/startup/probe.h"
#include "tests/support/errors.h"
#include "tests/support/installation.h"

namespace {

using namespace ZQSTD;
using Strings = std::vector<std::string>;
using support::WriteComponentValue;

using SuffixOfAProcess = ProbeTest;

TEST_F(SuffixOfAProcess, ComesFromTheOptionTheVariableOrTheMarkerFile) {
    // The option beats the variable, which beats the marker, and of two options the first counts.
    // An option without a value falls through to the next source, but "nostp" ends the search with
    // no suffix. A marker is cut at its first control character, so the space before the tab
    // survives, and at 255 characters. One with path parts or broken UTF-8 gives an empty suffix.
    const std::tuple<Strings, std::string, std::string, std::string> cases[] = {
        {{"--stp", "option", "--stp", "later"}, "variable", "marker", "option"},
        {{"--stp"}, "variable", "marker", "variable"},
        {{"--STP", "option"}, "", "марка \t\r\nsecond", "марка "},
        {{"--stp", "nostp"}, "variable", "marker", ""},
        {{}, "nostp", "marker", ""},
        {{}, "", std::string(300, 'm'), std::string(255, 'm')},
        {{}, "", "../../etc", ""},
        {{}, "", std::string("\xFF\xFE\0\0", 4), ""},
    };
    // Taken by value, because the loop puts the subcommand in front of the arguments.
    for (auto [arguments, variable, marker, expected] : cases) {
        support::WriteFile(m_folder.Path(".stpsuffix"), marker);
        arguments.insert(arguments.begin(), "suffix");
        EXPECT_EQ(support::Run(Probe(arguments, {"ZQVTQG_ENV_SUFFIX=" + variable})).out, expected + '\n') << marker;
    }
}

TEST(Suffix, MayNotChangeThePathsThatCarryIt) {
    const support::ScopedSuffix scope(L"good");
    // Separators and control characters would alter the path a suffix is put into, so both the
    // setter and the command line refuse them.
    for (const wchar_t* suffix : {L"/../x", L"a\\b", L"a\nb", L"a\x7F"}) {
        EXPECT_ERROR(ErrBadParameter, SetLlSuffix(suffix));
        EXPECT_ERROR(ErrBadParameter, InitLlSuffix(support::Arguments{L"--stp", suffix}.Get()));
    }
    // After eight refused calls the earlier suffix still stands: a refusal changes nothing.
    EXPECT_EQ(GetLlSuffix(), L"good");
}

TEST(Suffix, TellsTheKindOfInstallation) {
    // "cluster" must match exactly, case included, while "zqfoc" may have more after it, as in
    // "zqfoc2". The hosted names count at the start of the suffix, so "xhostedinst" gives 0.
    const std::tuple<const wchar_t*, int, int> cases[] = {
        {L"", 0, 0},
        {L"cluster", 1, 0},
        {L"Cluster", 0, 0},
        {L"cluster2", 0, 0},
        {L"zqfoc2", 2, 0},
        {L"hostedgfh0", 0, 1},
        {L"hostedinstX", 0, 2},
        {L"hostedtrial", 0, 4},
        {L"xhostedinst", 0, 0},
    };
    for (const auto& [suffix, cluster, hosted] : cases) {
        const support::ScopedSuffix scope(suffix);
        EXPECT_EQ(ZQSTD_StGetClusterType(), cluster) << suffix;
        EXPECT_EQ(ZQSTD_StIsCluster(), cluster != 0) << suffix;
        EXPECT_EQ(ZQSTD_StGetHostedMode(), hosted) << suffix;
    }
}

TEST(ProductPaths, RegistryKeysCarryTheSuffix) {
    // A suffix is joined to the component number by an underscore, and without one the underscore
    // goes too. "ZQTST" swaps in another root instead. The literals are raw, so each backslash
    // counts as written.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", LR"(Software\TalvorenLab\Components\34\P\1)"},
        {L"inst2", LR"(Software\TalvorenLab\Components\34_inst2\P\1)"},
        {L"ZQTST", LR"(Software\qtujhaetdl\\P\1)"},
    };
    for (const auto& [suffix, path] : cases) {
        const support::ScopedSuffix scope(suffix);
        EXPECT_EQ(GetComponentRegPath(L"P", L"1"), path);
    }
}

TEST(ProductPaths, TheDataDirectoryFollowsItsPrecedence) {
    struct Case {
        const wchar_t* suffix;
        const char* expected;  ///< '~' is the profile.
        const char* variable = "";
        // In the three pointers here null means the value isn't written at all, and "" that it is
        // written empty. The rows need both, since an empty registry value must give way to the
        // variable.
        const char* registry = nullptr;
        const char* mount = nullptr;
        const char* clusterDisk = nullptr;
        bool noClusterDisk = false;
    };
    // For "i2" the registry beats the variable and is used without a suffix, while the variable's
    // path gets one: "/env//" loses its slashes and becomes "/env_i2/". "cluster" takes the
    // variable although a registry value is present. For "zqfoc" the cluster disk comes before the
    // mount file and keeps its trailing slashes, an empty disk value falls back to the mount, and
    // noClusterDisk passes over both.
    const Case cases[] = {
        {L"", "~/TalvorenLab/nodeward/"},
        {L"i2", "~/TalvorenLab/nodeward_i2/"},
        {L"i2", "/env_i2/", "/env//"},
        {L"i2", "/env_i2/", "/env", ""},
        {L"i2", "~/reg/", "/env", "%ALLUSERSPROFILE%/reg\\\\"},
        {L"ZQTST", "/test", "/env"},
        {L"zqfoc", "~/TalvorenLab/nodeward_cluster/"},
        {L"cluster", "/env_cluster/", "/env", "/reg"},
        {L"zqfoc", "/mount", "", nullptr, "/mount//"},
        {L"zqfoc", "/mount", "", nullptr, "/mount", ""},
        {L"zqfoc", "/disk//", "", nullptr, "/mount", "/disk//"},
        {L"zqfoc", "~/TalvorenLab/nodeward_zqfoc/", "", nullptr, "/mount", "/disk", true},
    };
    const support::ScopedEnv testFolder("ZQVTQG_ROOT_DIR_EXT", "/test");
    for (const Case& c : cases) {
        // Made anew for each case, so that a value written for one row can't decide the next.
        const support::FreshProfile profile;
        const support::ScopedSuffix suffix(c.suffix);
        const support::ScopedEnv variable("ZQVTQG_ROOT_PATH", c.variable);
        if (c.registry)
            WriteComponentValue("34_" + WideToUtf8(c.suffix) + "/.core/.independent/ZQVTQG_ROOT_PATH", c.registry);
        if (c.mount)
            support::WriteFile(profile.Path("TalvorenLab/nodeward_zqfoc/.core/.independent/zqfoc/zqfoc_data_mount"),
                               c.mount);
        if (c.clusterDisk)
            WriteComponentValue("34_cluster/.core/.independent/cluster/cluster_disk", c.clusterDisk);
        // A leading '~' is replaced by this case's profile path, and the + 1 skips it.
        EXPECT_EQ(WideToUtf8(GetDefaultDataDir(c.noClusterDisk)),
                  *c.expected == '~' ? profile.Path() + (c.expected + 1) : c.expected);
    }
}

TEST(ClusterProbe, SwitchesANodeToItsClustersSuffix) {
    const support::FreshProfile profile;
    // The result is read before the scope object is destroyed, so it shows what the probe left
    // behind.
    const auto suffixAfterProbe = [](const wchar_t* before) {
        const support::ScopedSuffix scope(before);
        ZQINITMAIN::ServerUtil_InitFco();
        return GetLlSuffix();
    };
    EXPECT_EQ(suffixAfterProbe(L"inst2"), L"inst2");
    // Probing a machine that is no cluster node must leave no files in the profile.
    EXPECT_TRUE(std::filesystem::is_empty(profile.Path()));

    support::WriteFile(profile.Path("TalvorenLab/nodeward_zqfoc/.core/.independent/zqfoc/zqfoc_data_mount"), "/mnt");
    EXPECT_EQ(suffixAfterProbe(L"inst2"), L"zqfoc");

    // The mount file from the step above is still there, so this also shows that "cluster" is
    // preferred to "zqfoc" when both are found.
    WriteComponentValue("34_cluster/.core/.independent/external/anything", "");
    EXPECT_EQ(suffixAfterProbe(L""), L"cluster");
    // A suffix that already names a cluster is kept, even with a number after it.
    EXPECT_EQ(suffixAfterProbe(L"zqfoc7"), L"zqfoc7");
}

}  // namespace
