// Records the stack at every throw, so that a fault caught far from where it
// was raised (a task's catch-all) can still be reported with its origin.
//
// The C++ runtime's throw entry point is wrapped: the program's own definition
// takes precedence over the runtime library's, records the stack and hands on
// to the next definition (the sanitizer's or the runtime's).
#include "logging/throwsite.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>

namespace fq::logging::detail {

ThrowSite& LastThrowSite() {
  static thread_local ThrowSite site;
  return site;
}

}  // namespace fq::logging::detail

extern "C" {

using fqThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

[[noreturn]] void __cxa_throw(void* obj, std::type_info* type, void (*dest)(void*)) {
  static const fqThrowFn next = reinterpret_cast<fqThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
  if (next == nullptr) std::abort();
  auto& site = fq::logging::detail::LastThrowSite();
  site.count = backtrace(site.frames, 64);
  next(obj, type, dest);
  __builtin_unreachable();
}

}  // extern "C"
