// The project's public web address as the build was configured with it.
#include "app/product.h"

#ifndef FQ_PRODUCT_URL
#define FQ_PRODUCT_URL ""
#endif

namespace fq::app {

const std::string& ProductURL() {
  static const std::string url = FQ_PRODUCT_URL;
  return url;
}

}  // namespace fq::app
