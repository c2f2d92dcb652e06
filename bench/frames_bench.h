// The "frames" group of `make bench`: what a frame of the History tab and of
// the changes list asks the GL driver to fill, on the generated repository.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "model/change.h"

namespace fq::service {
class Git;
}

namespace fq::bench {

// On the generated repository, open in `git` as `id`, with its work tree's
// `status`: the pixels a frame's triangles cover, in window areas, and its
// triangles, while the History tab's rows and the changes list scroll; each
// window's share goes to the standard error.
void frameFillRows(const std::shared_ptr<service::Git>& git, const std::string& id, const model::Worktree& status,
                   std::vector<Row>& rows);

}  // namespace fq::bench
