// Precompiled for every test source: the library set plus GoogleTest and
// GoogleMock, whose headers cost more to parse than most tests themselves.
#pragma once

#include "lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
