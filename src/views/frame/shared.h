// A value held by a screen and by the repository memory at once, shared and never changed in place.
#pragma once

#include <memory>
#include <utility>

namespace fq::views {

// An immutable value that the screen and the repository memory hold at the
// same time. Copies share it; `edit` gives a private copy first when someone
// else still holds it, so neither side ever sees the other change it.
template <class T>
class Shared {
 public:
  Shared() : p_(empty()) {}
  Shared(T v) : p_(std::make_shared<const T>(std::move(v))) {}  // NOLINT: implicit by design
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  T& edit() {
    if (p_.use_count() != 1 || p_ == empty()) p_ = std::make_shared<const T>(*p_);
    return const_cast<T&>(*p_);
  }
  bool sharedWith(const Shared& o) const { return p_ == o.p_; }

 private:
  static const std::shared_ptr<const T>& empty() {
    static const std::shared_ptr<const T> e = std::make_shared<const T>();
    return e;
  }
  std::shared_ptr<const T> p_;
};

}  // namespace fq::views
