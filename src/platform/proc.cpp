#include "platform/proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "base/os.h"

namespace fq::platform {

bool ReadProcessStat(int64_t pid, ProcessStat* out) {
  base::UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.open()) return false;
  // One line of some 52 numbers after a name of at most 64 bytes.
  char buf[1024];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<size_t>(n));
  // The name in parentheses may hold blanks and parentheses of its own.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  // Field 3 (the state) is the first after the name.
  std::vector<std::string_view> fields;
  for (size_t i = close + 1; i < text.size();) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    const size_t from = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n') ++i;
    if (i > from) fields.push_back(text.substr(from, i - from));
  }
  if (fields.size() < 20 || fields[0].size() != 1) return false;
  ProcessStat st;
  st.State = fields[0][0];
  if (std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), st.Parent).ec != std::errc() ||
      std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), st.Group).ec != std::errc())
    return false;
  st.StartTicks = std::string(fields[19]);
  *out = std::move(st);
  return true;
}

}  // namespace fq::platform
