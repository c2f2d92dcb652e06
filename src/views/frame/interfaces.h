// The window interfaces the view layer is given, and the callback types every
// screen uses under their short names.
#pragma once

#include "window/services.h"

namespace fq::views {

using window::CancelFunc;
using window::DoneFunc;
using window::PickedFunc;
using window::Step;
using window::WorkFunc;

}  // namespace fq::views
