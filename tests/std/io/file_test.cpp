/*
 * Checks the File object and its mappings against real files, pipes and devices: opening,
 * positions, retries, failures and closing. Open and Map wrap the calls that throw, and the
 * failure macros compare the code, subcode and place of an error. A fake clock measures how long a
 * busy file is waited for. Process-wide limits and users without privileges are left to children.
 */
#include "std/io/file.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "std/io/operations.h"
#include "std/io/retry.h"
#include "tests/std/io/fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/trace_capture.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using support::ReadFile;

class Files : public FolderTest {
protected:
    CAutoPtr<File> Open(std::string_view name, uint32_t creation, uint32_t access, uint32_t flags = 0) const {
        return OpenFile(At(name), creation, access, flags, true);
    }

    static CAutoPtr<FileMapping> Map(File* file, uint32_t access, uint64_t offset, uint32_t size) {
        CAutoPtr<FileMapping> mapping;
        file->Map(access, offset, size, mapping.Out());
        return mapping;
    }
};

TEST_F(Files, OpenAsTheCreationCodeSays) {
    // One creation code with the error expected for a missing and for an existing file, 0 meaning
    // success, and the content left at the end. Code 2 creates the missing file, then fails with
    // ErrFileExists and leaves "old"; code 4 succeeds both times and empties it.
    struct Case {
        uint32_t creation;
        int whenMissing;
        int whenPresent;
        const char* left;
    };
    const Case cases[] = {{1, ErrNotFound, 0, "old"},
                          {2, 0, ErrFileExists, "old"},
                          {3, 0, 0, "old"},
                          {4, 0, 0, ""},
                          {5, ErrNotFound, 0, ""},
                          {6, ErrBadParameter, ErrBadParameter, "old"},
                          {7, 0, 0, ""},
                          {8, ErrBadParameter, ErrBadParameter, "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creation);
        fs::remove(At("f").c_str());
        EXPECT_ERROR(c.whenMissing, Open("f", c.creation, 6));
        // Also overwrites the empty file that a successful first open has made.
        Plant({{"f", "old"}});
        EXPECT_ERROR(c.whenPresent, Open("f", c.creation, 6));
        EXPECT_EQ(ReadFile(At("f")), c.left);
    }
    EXPECT_ERROR(ErrBadParameter, Open("f", kOpenExisting, 4));
    Open("private", kCreateNew, kAccessWrite, kFileTemporary);
    // A temporary file is closed to everyone but its owner.
    EXPECT_EQ(ModeOf(At("private")), 0600u);
}

TEST_F(Files, ReadWriteSeekAndCut) {
    auto file = Open("f", kCreateNew, kAccessReadWrite, kFileWriteThrough);
    EXPECT_EQ(file->Write("abcdef", 6), 6u);
    // Six bytes less four is position 2, and ReadToEnd goes on from there.
    EXPECT_EQ(file->Seek(-4, kSeekEnd), 2);
    EXPECT_EQ(ReadToEnd(file), "cdef");
    EXPECT_EQ(file->Read(nullptr, 0), 0u);
    EXPECT_ERROR(ErrBadParameter, file->Write(nullptr, 1));
    // More than 32 bits can hold, so a size cut to 32 bits would show.
    file->SetEOF(5'000'000'000);
    EXPECT_EQ(file->GetSize(), 5'000'000'000);
    // Cutting also moves the position to the new end: it was 6 after the read, yet "!" lands at 3
    // and gives "abc!".
    file->SetEOF(3);
    file->Write("!", 1);
    EXPECT_TRUE(file->Flush(true));
    CloseTargetFile(file, At("f"));
    // CloseTargetFile empties the caller's pointer.
    EXPECT_FALSE(file);
    EXPECT_EQ(ReadFile(At("f")), "abc!");
}

TEST_F(Files, FailAtOnceWithTheCauseAndTheName) {
    Plant({{"read-only", ""}, {"unreadable", ""}, {"folder", "/"}, {"sealed", "/"}});
    EXPECT_EQ(ZQERR::LocalizedText(support::ErrorOf([&] { Open("no", kOpenExisting, kAccessRead); })),
              L"Error 1186/0x0 ('No such file or directory') occured while opening file '" + At("no").wide + L"'");
    EXPECT_FAILURE(ErrNoSuchPath, 0, LocFileOpen, Open("no/f", kCreateAlways, kAccessWrite));
    // With kFileNoRetry the system's own code comes through; without it, the missing folder is
    // reported as ErrNoSuchPath.
    EXPECT_FAILURE(ErrSystem, 3, LocFileOpen, Open("no/f", kCreateAlways, kAccessWrite, kFileNoRetry));
    AsOrdinaryUser([&] {
        const support::FakeClock clock;
        ::chmod(At("read-only").c_str(), 0444);
        ::chmod(At("unreadable").c_str(), 0200);
        ::chmod(At("sealed").c_str(), 0555);
        EXPECT_FAILURE(ErrSystem, 5, LocFileOpen, Open("read-only", kOpenExisting, kAccessWrite));
        EXPECT_FAILURE(ErrSystem, 5, LocFileOpen, Open("sealed/f", kCreateAlways, kAccessWrite));
        EXPECT_FAILURE(ErrAccessDenied, 0, LocFileOpen, Open("unreadable", kOpenExisting, kAccessRead));
        EXPECT_FAILURE(ErrAccessDenied, 0, LocFileOpen, Open("folder", kOpenExisting, kAccessRead));
        // Lasting causes such as permissions must fail without a wait.
        EXPECT_EQ(clock.SkippedMs(), 0u);
    });
}

TEST_F(Files, WaitForAFileThatIsBusy) {
    // Linux refuses to open a running program for writing, which gives a file that stays busy. The
    // copy spares the system's own.
    fs::copy_file("/bin/sleep", At("sleep").c_str());
    support::Child running([&]() -> int { support::Exec({{At("sleep"), "600"}}); });
    // Until exec has happened the child still runs the test program, so the copy is not busy
    // before /proc names it.
    ASSERT_TRUE(support::WaitUntil(
        [&] { return fs::equivalent("/proc/" + std::to_string(running.Pid()) + "/exe", At("sleep").c_str()); }));
    const support::FakeClock clock;
    const support::TraceCapture trace(1);
    EXPECT_FAILURE(ErrSystem, 32, LocFileOpen, Open("sleep", kOpenExisting, kAccessWrite, kFileNoRetry));
    EXPECT_FAILURE(ErrAccessDenied, 0, LocFileOpen, Open("sleep", kOpenExisting, kAccessWrite));
    // Without kFileNoRetry the open is tried 300 times. The waits must add up to between 147,750
    // and 295,500 ms, and the caller then gets ErrAccessDenied instead of the busy code.
    EXPECT_EQ(trace.Count("Error ERROR_ACCESS_DENIED (attempt "), 300u);
    EXPECT_GE(clock.SkippedMs(), 2'250u + 291 * 500);
    EXPECT_LE(clock.SkippedMs(), 4'500u + 291 * 1000);
}

TEST(Retry, RepeatsOtherBusyCallsUntilTheyPassOrAHundredTimes) {
    const support::FakeClock clock;
    for (const int busyCalls : {3, 1000}) {
        int calls = 0;
        const auto call = [&] { return ++calls <= busyCalls ? platform::kSharingViolation : platform::kSuccess; };
        EXPECT_EQ(ZQSTD_IO::RetryWin32Call(call, ZQSTD_IO::CallKind::Change, L"f"), busyCalls == 3 ? 0u : 32u);
        // Three busy answers take four calls. With 1000, the first call and a hundred repeats make
        // 101, and the last error is returned.
        EXPECT_EQ(calls, std::min(busyCalls + 1, 101));
    }
}

TEST_F(Files, NeverPassAShortWriteForSuccess) {
    // The file size limit and the ignored signal hold for the whole process, so a child takes
    // them.
    InChild([&] {
        const auto file = Open("f", kCreateNew, kAccessWrite);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Four of the eight bytes fit, so the system first reports a short write and fails on the
        // rest.
        const rlimit small{4, limit.rlim_max};
        // Going over the limit raises SIGXFSZ, which would end the child before the error could be
        // seen.
        std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Failure failure = FailureOf([&] { file->Write("too long", 8); });
        ::setrlimit(RLIMIT_FSIZE, &limit);
        EXPECT_EQ(std::get<2>(failure), LocFileIo);
    });
    EXPECT_ERROR(ErrNoSpace, OpenFile(L"/dev/full", kCreateAlways, kAccessWrite, 0, true)->Write("x", 1));
}

TEST_F(Files, ThrowWhenTheCloseFails) {
    // An open takes the lowest free descriptor, which is then pulled from under the file.
    const int descriptor = ::dup(STDOUT_FILENO);
    ::close(descriptor);
    auto file = Open("f", kCreateNew, kAccessWrite);
    ::close(descriptor);
    // The descriptor is already closed, so the quiet flush returns false, while the close below
    // has to throw.
    EXPECT_FALSE(file->Flush(false));
    EXPECT_FAILURE(ErrBadHandle, 0, LocFileIo, CloseTargetFile(file, At("f")));
}

TEST_F(Files, PassThroughAPipeThatStaysInPlace) {
    Plant({{"pipe", "|"}, {"link", "-> pipe"}, {"plain", "x"}});
    for (const char* name : {"pipe", "link", "plain", "missing"})
        UnlinkBeforeWrite(At(name));
    // Of the four names only the plain file is removed. The pipe and the link to it stay, and a
    // missing name is no error.
    ASSERT_EQ(Contents(), (Tree{{"pipe", "|"}, {"link", "-> pipe"}}));
    // Opening a pipe for writing waits for a reader, so the writer needs a process of its own. Its
    // 150,000 bytes exceed what a pipe usually holds, so both sides must work at once.
    support::Child writer([&] {
        auto file = Open("link", kCreateAlways, kAccessWrite, kFileNoRetry);
        for (int i = 0; i < 50'000; ++i)
            file->Write("abc", 3);
        // A strict flush must succeed on a pipe too, although a pipe has nothing to sync to a
        // disk.
        return file->Flush(true) ? 0 : 1;
    });
    EXPECT_EQ(ReadToEnd(Open("pipe", kOpenExisting, kAccessRead, kFileSequential)).size(), 150'000u);
    EXPECT_EQ(writer.Wait(), 0);
}

TEST_F(Files, MapForReadingWritingAndPrivateChanges) {
    constexpr uint32_t kOffset = 65536;
    Plant({{"f", "abc"}});
    // Mapping beyond the three bytes extends the file to 65,538, with zeros in the gap. The File
    // is released at once, and the mapping stays usable without it.
    const auto shared = Map(Open("f", kOpenExisting, kAccessReadWrite), kAccessReadWrite, kOffset, 2);
    std::memcpy(shared->GetData(), "yz", 2);
    const auto reader = Open("f", kOpenExisting, kAccessRead);
    // Changes to a copy-on-write mapping stay private: the file still begins with "abc".
    std::memcpy(Map(reader, kAccessCopyOnWrite, 0, 3)->GetData(), "ABC", 3);
    const std::string expected = "abc" + std::string(kOffset - 3, '\0') + "yz";
    EXPECT_TRUE(ReadFile(At("f")) == expected);
    // A size of 0 maps everything from the offset to the end.
    const auto whole = Map(reader, kAccessRead, 0, 0);
    EXPECT_TRUE(std::string(static_cast<char*>(whole->GetData()), whole->GetSize()) == expected);

    EXPECT_ERROR(ErrBadParameter, Map(reader, kAccessWrite, 0, 1));
    // A mapping cannot have more access than its file was opened with.
    EXPECT_ERROR(ErrAccessDenied, Map(reader, kAccessReadWrite, 0, 1));
    // The offset must be a multiple of the mapping granularity, which 65,536 meets and 1 does not.
    EXPECT_FAILURE(ErrSystem, 87, 0, Map(reader, kAccessRead, 1, 1));
    // Would reach to 131,072 in a file of 65,538 bytes, and a read mapping cannot extend it.
    EXPECT_NE(support::CodeOf([&] { Map(reader, kAccessRead, kOffset, kOffset); }), 0);
}

}  // namespace
}  // namespace io_test
