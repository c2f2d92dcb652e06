// libFuzzer target for the numstat parser.
#include "git/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::git::fuzz::NumStat(fq::git::fuzz::bytes(data, size));
  return 0;
}
