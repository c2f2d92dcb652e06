// libFuzzer target for the unified diff and patch writer parser.
#include "git/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::git::fuzz::Diff(fq::git::fuzz::bytes(data, size));
  return 0;
}
