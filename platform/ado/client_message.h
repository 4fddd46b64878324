#pragma once

#include <string>
#include <string_view>

namespace platform::ado {

/// `text`, a message of the client library, with every place for a value that the library left unfilled ("%s",
/// "%.*s", "%ld", or "%1!" as its API layer writes them) said to be unknown, so that no format reaches a message
/// of ours. "%%" becomes "%".
std::string WithoutUnfilledFormats(std::string_view text);

}  // namespace platform::ado
