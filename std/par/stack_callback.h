#pragma once

#include "std/base/query.h"
#include "std/par/params.h"

namespace ZQPAR {

/// Base of an enumeration callback that lives on its caller's stack, and so counts nothing.
class StackCallback : public EnumValuesCallback {
public:
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<EnumValuesCallback>(this, szTypeName, ppObject);
    }
};

}  // namespace ZQPAR
