#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "std/base/module.h"
#include "std/par/access.h"
#include "std/par/serialize.h"
#include "tests/support/errors.h"

namespace ZQPAR {

/// Keeps the params module started for one test.
class WithParams : public testing::Test {
    ZQSTD::ModuleScope m_module{ZQPAR_Initialize, ZQPAR_Deinitialize};
};

ValuePtr Binary(std::string_view bytes);
ValuePtr Array(std::initializer_list<ValuePtr> items);
ValuePtr NullContainer();
std::string BytesOf(Value* binary);

/// One entry of each type, with null items and a null container.
ParamsPtr EveryType();

/// `depth` containers inside each other.
ParamsPtr Nested(int depth);

/// Bytes that do not compress, the same on every run.
std::string Noise(size_t size);

std::string Save(Params* params, uint32_t flags = ZQPAR_SF_BINARY);
ParamsPtr Load(std::string_view bytes);

/// The compression envelope, made and opened by zlib alone.
std::string Compress(std::string_view plain);
std::string Decompress(std::string_view envelope);

testing::AssertionResult Same(Params* actual, Params* expected);

/// Runs `action` in a second process, and tells whether that ended in the fatal stop.
bool StopsTheProcess(const std::function<void()>& action);

}  // namespace ZQPAR
