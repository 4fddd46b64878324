#pragma once

#include "std/par/bin_reader.h"
#include "std/par/bin_writer.h"
#include "std/par/params.h"

/// The XML form: an element "root" that carries a container either as its binary form in base64 ("binfmt") or as a
/// tree of typed elements ("node"). Both are read; only the first is written. schema.gsoap has the elements.
namespace ZQPAR {

void WriteXmlForm(CBinWriter& writer, Params* params, bool wipe);

/// "binfmt" may hold another document. Each of the `enclosingDocuments` counts as a level of nesting.
ParamsPtr ReadXmlForm(CBinReader& reader, int enclosingDocuments);

}  // namespace ZQPAR
