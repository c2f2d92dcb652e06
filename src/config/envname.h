// The names an agent profile may list for its environment.
#pragma once

#include <string_view>

namespace fq::config {

// Letters, digits and "_", not beginning with a digit. Anything else (a pasted
// "NAME=value", a bare key) is a value, and values never go into the settings
// file.
bool EnvVarName(std::string_view name);

}  // namespace fq::config
