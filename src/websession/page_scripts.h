// Page scripts injected into the assistant web applications. Each lives in its own
// file under resources/scripts and is compiled into the program.
#pragma once

#include <string_view>

namespace viri {

// The text of resources/scripts/<name>.js; empty when there is no such script.
std::string_view pageScript(std::string_view name);

}  // namespace viri
