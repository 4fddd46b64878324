#include "std/zqvtpwd/auto_clear.h"

#include "platform/process.h"

namespace ZQVTPWD {
namespace {

void Wipe(const void* data, size_t size) {
    if (data && size > 0)
        platform::WipeMemory(const_cast<void*>(data), size);
}

template <class Chunk>
void WipeBytesOf(Chunk& chunk) {
    Wipe(chunk.GetDataPtr(), chunk.GetDataSize());
}

void WipeBytesOf(ZQPAR::BinaryValue& value) {
    Wipe(value.GetValue(), value.GetSize());
}

}  // namespace

AutoClear::~AutoClear() {
    std::visit(
        [](const auto& object) {
            if (object)
                WipeBytesOf(*object);
        },
        m_object);
}

}  // namespace ZQVTPWD
