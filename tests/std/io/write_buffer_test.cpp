#include "std/io/write_buffer.h"

#include "tests/std/io/fixture.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using Blocks = std::vector<std::string>;

struct RecordingStream : ZQSTDSTM::SeqWriteStream {
    bool QueryInterface(const char*, void**) override { return false; }

    uint32_t Write(int32_t nSize, const void* pData) override {
        if (isFull)
            ZQSTD_THROW(ErrNoSpace);
        blocks.emplace_back(static_cast<const char*>(pData), nSize);
        return 1;
    }

    Blocks blocks;
    bool isFull = false;
};

TEST(WriteBuffer, HandsOverWholeBlocksAndKeepsThemOnAFailure) {
    StackRcClassImpl<RecordingStream> stream;
    {
        CWriteBuffer buffer(&stream, 4);
        buffer.Write("ab");
        buffer.Write(2, "cd");
        buffer.Write(0, nullptr);
        EXPECT_EQ(stream.blocks, Blocks());
        buffer.Write("efghijklm");
        EXPECT_ERROR(ErrAssertionFailed, buffer.Write(-1, ""));
        stream.isFull = true;
        EXPECT_ERROR(ErrNoSpace, buffer.Flush());
        stream.isFull = false;
        buffer.Flush();
        buffer.Flush();
        buffer.Write("no");
    }
    EXPECT_EQ(stream.blocks, (Blocks{"abcd", "efgh", "ijkl", "m"}));
}

TEST(WriteBuffer, ReachesAFileThroughItsStream) {
    const support::TempDir dir;
    StackRcClassImpl<ZQSTDSTM::SeqWriteSimplestFileStreamImpl> stream(
        OpenFile(dir.WidePath("f"), kCreateNew, kAccessWrite, 0, true));
    CWriteBuffer buffer(QueryAs<ZQSTDSTM::SeqWriteStream>(&stream), 3);
    buffer.Write("hello");
    buffer.Flush();
    EXPECT_EQ(support::ReadFile(dir.Path("f")), "hello");
}

}  // namespace
}  // namespace io_test
