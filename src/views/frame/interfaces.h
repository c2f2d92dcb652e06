// The window interfaces the view layer is given, and the callback types every
// screen uses under their short names.
#pragma once

#include "ports/services.h"

namespace fq::views {

using ports::CancelFunc;
using ports::DoneFunc;
using ports::PickedFunc;
using ports::Step;
using ports::WorkFunc;

}  // namespace fq::views
