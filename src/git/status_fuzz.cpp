// libFuzzer target for the porcelain v2 status parser.
#include "git/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::git::fuzz::Status(fq::git::fuzz::bytes(data, size));
  return 0;
}
