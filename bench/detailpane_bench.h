// The "detailpane" group of `make bench`: the commit detail pane and the
// batch outcome dialog under the generated repository's largest commit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace fq::service {
class Git;
}

namespace fq::bench {

// On the generated repository, open in `git` as `id`: the pane's load of the
// 100,000-file root commit beside the git commands it runs, its completion on
// the interface thread, frames while that commit's rows scroll and jump, and
// frames while an 11,000-path batch outcome scrolls.
void detailPaneRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows);

}  // namespace fq::bench
