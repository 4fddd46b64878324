// Loads the translations that lie beside it, then prints that of each argument on a line.

#include <cstdio>

#include "std/base/localization.h"
#include "std/base/module.h"
#include "std/conv/conv.h"
#include "std/par/params.h"

int main(int argc, char** argv) {
    const ZQSTD::ModuleScope params(ZQPAR_Initialize, ZQPAR_Deinitialize);
    ZQSTD::LoadStrings();
    for (int i = 1; i < argc; ++i)
        std::puts(ZQSTD::WideToUtf8(ZQSTD::LocalizeString(ZQSTD::Utf8ToWide(argv[i]).c_str())).c_str());
}
