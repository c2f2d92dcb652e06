// Error chain plumbing and the application error record.
#include "apperr/error.h"

namespace fq {

Err ErrorNode::Unwrap() const { return {}; }

Err Err::Unwrap() const { return node_ ? node_->Unwrap() : Err(); }

namespace {

class TextError final : public ErrorNode {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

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

Err Wrap(std::string_view prefix, Err cause) {
  if (!cause) return NewError(std::string(prefix));
  std::string text(prefix);
  text += ": ";
  text += cause.Text();
  return WrapText(std::move(text), std::move(cause));
}

bool ErrIs(const Err& err, const Err& target) {
  if (!target) return !err;
  for (Err e = err; e; e = e.Unwrap()) {
    if (e == target) return true;
  }
  return false;
}

}  // namespace fq

namespace fq::apperr {

std::string Error::Text() const {
  std::string out = Op;
  if (!Msg.empty()) {
    out += ": ";
    out += Msg;
  }
  if (Err) {
    out += ": ";
    out += Err.Text();
  }
  return out;
}

fq::Err New(std::string_view code, std::string_view op, std::string_view msg, fq::Err cause) {
  auto e = std::make_shared<Error>();
  e->Code = std::string(code);
  e->Op = std::string(op);
  e->Msg = std::string(msg);
  e->Err = std::move(cause);
  return fq::Err(std::move(e));
}

const Error* AsError(const fq::Err& err) { return err.As<Error>(); }

std::string CodeOf(const fq::Err& err) {
  if (!err) return {};
  const Error* e = AsError(err);
  if (e == nullptr || e->Code.empty()) return std::string(kInternal);
  return e->Code;
}

bool Is(const fq::Err& err, std::string_view code) { return err && CodeOf(err) == code; }

}  // namespace fq::apperr
