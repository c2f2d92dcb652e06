// libFuzzer target for the pinyin matcher: a label, a NUL, a query.
#include "pinyin/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::pinyin::fuzz::Match({reinterpret_cast<const char*>(data), size});
  return 0;
}
