// The plain line log: a process-wide channel of text lines for code that has
// no structured logger at hand (library callbacks, glue). Until the
// application logger takes it over, lines go to the error stream with a date
// and time prefix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "logging/handler.h"

namespace fq::logging {

enum PlainFlag : int {
  kPlainDate = 1,  // 2009/01/23
  kPlainTime = 2,  // 01:23:23
  kPlainStdFlags = kPlainDate | kPlainTime,
};

struct PlainChannel {
  std::shared_ptr<Writer> out;  // null drops the lines
  int flags = kPlainStdFlags;
  std::string prefix;
};

PlainChannel PlainState();
void SetPlainState(PlainChannel state);

// Writes prefix, stamp and text as one line (a line feed is added when
// missing) with a single write to the channel's destination.
void PlainPrint(std::string_view text);

}  // namespace fq::logging
