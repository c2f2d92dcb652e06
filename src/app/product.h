// The project's public web address, which the Help menu, the tray and the
// about page open.
#pragma once

#ifndef FQ_PRODUCT_URL
#define FQ_PRODUCT_URL "https://fernquill.example"
#endif

namespace fq::app {

inline constexpr const char* kProductURL = FQ_PRODUCT_URL;

}  // namespace fq::app
