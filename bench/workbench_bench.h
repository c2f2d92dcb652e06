// The workbench group of `make bench`: interface-thread figures on large statuses.
#pragma once

#include <string>
#include <vector>

#include "git/runner.h"
#include "harness.h"

namespace fq::service {
class Changes;
}

namespace fq::bench {

// Applying and switching a status of the generated repository, the changes
// list's frames on 100,000 synthetic changes (flat and tree), and stage all
// beside `git add -A` (the index is reset before each side).
void workbenchRows(service::Changes& changes, const std::string& id, const git::Runner& runner,
                   std::vector<Row>& rows);
// Stage all beside `git add -A` alone.
void stageAllBenchRows(service::Changes& changes, const std::string& id, const git::Runner& runner,
                       std::vector<Row>& rows);
// The changes list's part alone: synthetic rows, no repository needed.
void listBenchRows(std::vector<Row>& rows);

}  // namespace fq::bench
