// libFuzzer target for the lock JSON git-lfs prints.
#include "service/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::service::fuzz::LFSLocks({reinterpret_cast<const char*>(data), size});
  return 0;
}
