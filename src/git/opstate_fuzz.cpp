// libFuzzer target for the operation-state file parser.
#include "git/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::git::fuzz::OpState(fq::git::fuzz::bytes(data, size));
  return 0;
}
