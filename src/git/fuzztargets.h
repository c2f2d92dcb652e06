// Entry points shared by the libFuzzer targets and the seed replay test: each
// feeds one input to a parser and runs the checks that must hold for any input.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "git/diff.h"
#include "git/log.h"
#include "git/opstate.h"
#include "git/status.h"

namespace fq::git::fuzz {

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void Status(std::string_view in) {
  auto st = ParseStatus(in);
  auto n = st.Counts();
  if (n.Staged < 0 || n.Unstaged < 0 || n.Conflicted < 0) __builtin_trap();
}

inline void NumStat(std::string_view in) {
  for (const auto& [path, s] : ParseNumStat(in))
    if (s.Binary && (s.Additions != 0 || s.Deletions != 0)) __builtin_trap();
}

inline void Diff(std::string_view in) {
  git::Diff d = ParseDiff(in);
  // Writing patches back must never crash, whatever was read.
  (void)FilePatch(d);
  (void)FilePatchForReverse(d);
  for (int i = 0; i < static_cast<int>(d.Hunks.size()) && i < 4; ++i) {
    (void)HunkPatch(d, i);
    std::vector<int> all;
    for (int k = 0; k < static_cast<int>(d.Hunks[i].Lines.size()); ++k) all.push_back(k);
    (void)LinePatch(d, i, all);
    (void)LinePatchForReverse(d, i, all);
  }
  (void)ParseDiffFiles(in);
}

inline void Log(std::string_view in) {
  for (const auto& e : ParseLog(in))
    for (const auto& r : e.Refs)
      if (r.empty()) __builtin_trap();
}

inline void OpState(std::string_view in) {
  if (rebaseTodoLines(in).size() > 32) __builtin_trap();
  (void)lastDoneCommandIsEdit(in);
  (void)truncateDetail(in);
}

}  // namespace fq::git::fuzz
