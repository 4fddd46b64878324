#include "tests/std/par/fixture.h"

#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <random>

#include "std/par/logger.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

namespace ZQPAR {
namespace {

constexpr size_t kMaxTestData = 1 << 20;

std::string RunZlib(z_stream& stream, std::string input, int (*run)(z_stream*, int), int (*end)(z_stream*)) {
    std::string output(kMaxTestData, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(run(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    end(&stream);
    return output;
}

}  // namespace

ValuePtr Binary(std::string_view bytes) {
    return MakeValue(CreateBinaryValue, {bytes.data(), bytes.size()});
}

ValuePtr Array(std::initializer_list<ValuePtr> items) {
    auto array = MakeArrayValue(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        array->SetAt(i, items.begin()[i]);
    return array;
}

ValuePtr NullContainer() {
    return MakeParamsValue(nullptr);
}

std::string BytesOf(Value* binary) {
    BinaryValue& value = *ValueAs<BinaryValue>(binary);
    return {static_cast<const char*>(value.GetValue()), value.GetSize()};
}

ParamsPtr EveryType() {
    return MakeParams({{L"a", L"я😀"},
                       {L"b", true},
                       {L"c", -2},
                       {L"d", int64_t{0x0102030405060708}},
                       {L"e", 1'593'604'800, Value::DATE_TIME_T},
                       {L"f", "2020-07-01"},
                       {L"g", Binary("\x01\xAB\xFF")},
                       {L"h", 1.5F},
                       {L"i", -0.25},
                       {L"j", MakeParams({{L"k", NullContainer()}})},
                       {L"l", Array({nullptr, MakeIntValue(7)})}});
}

ParamsPtr Nested(int depth) {
    ParamsPtr params = MakeParams();
    while (--depth > 0)
        params = MakeParams({{L"n", params}});
    return params;
}

std::string Noise(size_t size) {
    std::mt19937 random;
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::string Save(Params* params, uint32_t flags) {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQPAR_SerializeToChunk(flags, params, chunk.Out());
    return {static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize()};
}

ParamsPtr Load(std::string_view bytes) {
    ParamsPtr params;
    ZQPAR_DeserializeFromMemory(bytes.data(), bytes.size(), params.Out());
    return params;
}

std::string Compress(std::string_view plain) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    return "ZLIB" + RunZlib(stream, std::string(plain), deflate, deflateEnd);
}

std::string Decompress(std::string_view envelope) {
    EXPECT_EQ(envelope.substr(0, 4), "ZLIB");
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    return RunZlib(stream, std::string(envelope.substr(4)), inflate, inflateEnd);
}

testing::AssertionResult Same(Params* actual, Params* expected) {
    if (actual && expected ? actual->Compare(expected) == 0 : actual == expected)
        return testing::AssertionSuccess();
    const support::TraceCapture trace;
    ZQPARLOG_LogParams(1, L"actual", actual);
    ZQPARLOG_LogParams(1, L"wanted", expected);
    const std::string text = trace.Text();
    return testing::AssertionFailure() << text.substr(text.find("actual: "));
}

bool StopsTheProcess(const std::function<void()>& action) {
    constexpr int kTrapped = 77;
    support::Child child([&] {
        std::signal(SIGTRAP, [](int) { ::_exit(kTrapped); });
        action();
        return 0;
    });
    return child.Wait() == kTrapped;
}

}  // namespace ZQPAR
