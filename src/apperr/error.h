// Error values: the nullable error handle that every fallible call returns, the
// result wrapper, and the application error record that crosses subsystem seams.
#pragma once

#include <cassert>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "apperr/kinds.h"

namespace fq {

class Err;

// One link of an error chain. Nodes are immutable once built and may be shared
// between threads freely.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Text() const = 0;
  // The wrapped cause, or none.
  virtual Err Unwrap() const;
};

// A failure, or none. Copying is cheap (shared immutable node). Identity
// comparison (==) tells whether two handles are the very same error, which is
// how sentinel errors such as the context causes are recognised.
class [[nodiscard]] Err {
 public:
  Err() = default;
  Err(std::nullptr_t) {}  // NOLINT: lets `return nullptr;` read as "no error"
  explicit Err(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }
  // The error's text; empty for none.
  std::string Text() const { return node_ ? node_->Text() : std::string(); }
  Err Unwrap() const;
  const ErrorNode* get() const { return node_.get(); }
  const std::shared_ptr<const ErrorNode>& node() const { return node_; }

  // The first node of type T in the chain (this error, then what it wraps).
  template <class T>
  const T* As() const;

  friend bool operator==(const Err& a, const Err& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// A plain error with a fixed text (Go's errors.New).
Err NewError(std::string text);
// An error whose text is `text` and which wraps `cause` (Go's fmt.Errorf with %w);
// `text` is the complete text, cause included where the caller wants it.
Err WrapText(std::string text, Err cause);
// "prefix: <cause text>", wrapping cause. A missing cause gives a plain error.
Err Wrap(std::string_view prefix, Err cause);
// True when `target` (by identity) is anywhere in the chain of `err`.
bool ErrIs(const Err& err, const Err& target);

template <class T>
const T* Err::As() const {
  for (Err e = *this; e; e = e.Unwrap()) {
    if (auto* t = dynamic_cast<const T*>(e.get())) return t;
  }
  return nullptr;
}

// Holds a value or an error. A Result built from an error never holds a value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Err err) : err_(std::move(err)) {        // NOLINT: implicit by design
    assert(err_ && "a Result made from an error needs an error");
  }
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Err> &&
                                              !std::is_same_v<std::decay_t<U>, std::nullptr_t> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : value_(T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const Err& error() const { return err_; }

  T& value() & {
    assert(ok() && "value() of a failed Result");
    return *value_;
  }
  const T& value() const& {
    assert(ok() && "value() of a failed Result");
    return *value_;
  }
  T&& value() && {
    assert(ok() && "value() of a failed Result");
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Err err_;
};

}  // namespace fq

namespace fq::apperr {

inline constexpr std::string_view kInternal = "internal";

// The application error record. Services fill it through New; the interface
// picks the message it shows by the kind.
struct Error final : ErrorNode {
  apperr::Kind Kind = apperr::Kind::Internal;
  std::string Code;  // the kind's stored name, as logs and records keep it
  std::string Op;    // dotted operation name, area first
  std::string Msg;   // optional English detail
  fq::Err Err;       // optional cause

  std::string Text() const override;
  fq::Err Unwrap() const override { return Err; }
};

// Prints the kind's stored name.
std::ostream& operator<<(std::ostream& os, apperr::Kind kind);

// Builds an Error record as an error handle.
fq::Err New(apperr::Kind kind, std::string_view op, std::string_view msg = {}, fq::Err cause = {});
// The first Error record in the chain, or none.
const Error* AsError(const fq::Err& err);
// The kind of the chain: that of its first Error, Internal when there is none.
// A missing error is Internal too; test the error itself first.
apperr::Kind KindOf(const fq::Err& err);
// The stored name of the chain's kind (see KindOf). A missing error has the
// empty name.
std::string CodeOf(const fq::Err& err);
// Whether the chain is an error of this kind (see KindOf).
bool Is(const fq::Err& err, apperr::Kind kind);

}  // namespace fq::apperr
