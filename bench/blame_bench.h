// The blame group of `make bench`: blame of a 10,000-line file with a long history.
#pragma once

#include <vector>

#include "harness.h"

namespace fq::bench {

// Generates its own repository under FQ_BENCH_DATA, then: the service's blame
// beside `git blame --porcelain`, the porcelain parse alone, the completion
// that applies the lines, and frames of the dialog scrolling through them.
void blameRows(std::vector<Row>& rows);

}  // namespace fq::bench
