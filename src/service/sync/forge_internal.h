// What the forge service's source files share: the bounded operation context.
#pragma once

#include "ctx/context.h"

namespace fq::service {

// A context limited to the operation's time-out, released on every way out.
class forgeScope {
 public:
  forgeScope(const ctx::Context& parent, ctx::Clock::duration timeout) : c_(ctx::WithTimeout(parent, timeout)) {}
  ~forgeScope() { c_.Cancel(); }
  forgeScope(const forgeScope&) = delete;
  forgeScope& operator=(const forgeScope&) = delete;
  const ctx::Context& ctx() const { return c_; }

 private:
  ctx::Context c_;
};

}  // namespace fq::service
