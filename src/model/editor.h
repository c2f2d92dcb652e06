// An external editor found on this machine.
#pragma once

#include <string>

namespace fq::model {

struct Editor {
  std::string ID;    // stable, from the table of known editors
  std::string Name;  // shown in menus
  bool operator==(const Editor&) const = default;
};

}  // namespace fq::model
