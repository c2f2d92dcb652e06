// libFuzzer target for the automation server's requests.
#include "mcp/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::mcp::fuzz::Requests({reinterpret_cast<const char*>(data), size});
  return 0;
}
