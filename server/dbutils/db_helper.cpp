#include "server/dbutils/db_helper.h"

#include "server/db/connection_data.h"
#include "std/err/error.h"
#include "std/par/access.h"
#include "std/par/logger.h"

namespace ZQDBUT {

ZQPAR::ParamsPtr NormalizeConnectionData(ZQPAR::Params* pConnData_) {
    ZQSTD_CHECK(pConnData_, pConnData_);
    ZQPAR::ParamsPtr copy;
    pConnData_->Duplicate(copy.Out());
    if (!copy->DoesExist(ZQDBCON_LOGIN2)) {
        const std::wstring login = ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(copy, ZQDBCON_LOGIN));
        copy->AddValue(ZQDBCON_LOGIN2, ZQPAR::MakeStringValue(login));
        copy->ReplaceValue(ZQDBCON_LOGIN, ZQPAR::MakeBoolValue(false));
    }
    ZQPARLOG_LogParams3(4, L"ZQDBUT", copy, nullptr);
    return copy;
}

}  // namespace ZQDBUT
