// libFuzzer target for the agent wire: line framing and JSON-RPC.
#include "acp/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fq::acp::fuzz::Wire({reinterpret_cast<const char*>(data), size});
  return 0;
}
