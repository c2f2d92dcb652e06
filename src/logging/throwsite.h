// Where the latest exception of the calling thread was thrown.
#pragma once

namespace fq::logging::detail {

struct ThrowSite {
  void* frames[64];
  int count = 0;
};

// Filled at every throw on this thread; a later throw replaces it.
ThrowSite& LastThrowSite();

}  // namespace fq::logging::detail
