// libFuzzer target for the forge answers of every provider.
#include "forge/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::forge::fuzz::Answers({reinterpret_cast<const char*>(data), size});
  return 0;
}
