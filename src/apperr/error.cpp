// Error chain plumbing and the application error record.
#include "apperr/error.h"

#include <ostream>

namespace fq {

// Ends a chain: a node that wraps nothing inherits this empty handle, which stops the loops in As
// and ErrIs. The body stands outside the class because Err is only forward-declared where
// ErrorNode is defined.
Err ErrorNode::Unwrap() const { return {}; }

// An empty handle unwraps to another empty one, so a caller may step along a chain without testing
// each link first.
Err Err::Unwrap() const { return node_ ? node_->Unwrap() : Err(); }

namespace {

class TextError final : public ErrorNode {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// The text is returned as given and the cause's text is not appended, so the cause shows up only
// if the caller of WrapText put it there. Wrap does so.
class WrapError final : public ErrorNode {
 public:
  WrapError(std::string text, Err cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  Err Unwrap() const override { return cause_; }

 private:
  std::string text_;
  Err cause_;
};

}  // namespace

Err NewError(std::string text) { return Err(std::make_shared<TextError>(std::move(text))); }

Err WrapText(std::string text, Err cause) {
  return Err(std::make_shared<WrapError>(std::move(text), std::move(cause)));
}

// With prefix "x" and a cause reading "boom", the result reads "x: boom". A missing cause yields
// just "x", with no trailing colon.
Err Wrap(std::string_view prefix, Err cause) {
  if (!cause) return NewError(std::string(prefix));
  std::string text(prefix);
  text += ": ";
  // The cause's text has to be read before the next statement moves the cause away.
  text += cause.Text();
  return WrapText(std::move(text), std::move(cause));
}

// Walks the chain comparing node pointers, so two errors with equal texts still differ. An empty
// target matches only an empty err; the loop could not find it, since it stops at the first empty
// handle.
bool ErrIs(const Err& err, const Err& target) {
  if (!target) return !err;
  for (Err e = err; e; e = e.Unwrap()) {
    if (e == target) return true;
  }
  return false;
}

}  // namespace fq

namespace fq::apperr {

// Joins operation, detail and cause with ": ", leaving out an empty detail or cause. The operation
// is not tested, so an empty one with the detail "detail" gives ": detail".
std::string Error::Text() const {
  std::string out = Op;
  if (!Msg.empty()) {
    out += ": ";
    out += Msg;
  }
  // Inside this struct Err names the cause member, not the handle type. Its Text call builds the
  // text of the whole remaining chain.
  if (Err) {
    out += ": ";
    out += Err.Text();
  }
  return out;
}

namespace {

// This table and kNames expand the same list as the enum, so one index means the same kind in all
// three. KindNamed and Name depend on that.
constexpr Kind kAllKinds[] = {
#define FQ_APPERR_KIND_VALUE(kind, name) Kind::kind,
    FQ_APPERR_KINDS(FQ_APPERR_KIND_VALUE)
#undef FQ_APPERR_KIND_VALUE
};

constexpr std::string_view kNames[] = {
#define FQ_APPERR_KIND_NAME(kind, name) name,
    FQ_APPERR_KINDS(FQ_APPERR_KIND_NAME)
#undef FQ_APPERR_KIND_NAME
};

}  // namespace

std::string_view Name(Kind kind) {
  const auto i = static_cast<size_t>(kind);
  // A number cast to Kind from beyond the list falls back to "internal" instead of reading past
  // the table.
  return i < std::size(kNames) ? kNames[i] : kInternal;
}

// Scans the names in list order for an exact, case-sensitive match.
std::optional<Kind> KindNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return kAllKinds[i];
  return std::nullopt;
}

std::span<const Kind> AllKinds() { return kAllKinds; }

std::ostream& operator<<(std::ostream& os, Kind kind) { return os << Name(kind); }

// Fills the record while it is still mutable, then hands it over as a pointer to const. Code is
// derived from the kind here, so the two agree in every record built this way.
fq::Err New(Kind kind, std::string_view op, std::string_view msg, fq::Err cause) {
  auto e = std::make_shared<Error>();
  e->Kind = kind;
  e->Code = std::string(Name(kind));
  e->Op = std::string(op);
  e->Msg = std::string(msg);
  e->Err = std::move(cause);
  return fq::Err(std::move(e));
}

// The pointer refers into a node owned by the chain, so it is valid only while some handle keeps
// that node alive.
const Error* AsError(const fq::Err& err) { return err.As<Error>(); }

Kind KindOf(const fq::Err& err) {
  const Error* e = AsError(err);
  return e ? e->Kind : Kind::Internal;
}

std::string CodeOf(const fq::Err& err) {
  // Tested first because KindOf reports Internal for a missing error, which would turn "no error"
  // into "internal".
  if (!err) return {};
  return std::string(Name(KindOf(err)));
}

// The test of err keeps a missing error from matching Kind::Internal.
bool Is(const fq::Err& err, Kind kind) { return err && KindOf(err) == kind; }

}  // namespace fq::apperr
