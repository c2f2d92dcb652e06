// The schema steps compiled into the program and the rules for reading them.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"

namespace fq::store {

// One file of the compiled-in "migrations" folder.
struct EmbeddedFile {
  std::string name;
  std::string content;
  bool isDir = false;
};

const std::vector<EmbeddedFile>& EmbeddedMigrations();

struct migration {
  int version = 0;
  std::string name;
  std::string sql;
};

// The ".sql" files of a folder listing, ordered by their numeric prefix.
Result<std::vector<migration>> loadMigrations(const std::vector<EmbeddedFile>& files);

}  // namespace fq::store
