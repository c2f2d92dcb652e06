// The Mandarin readings of Han characters, generated at build time from the
// Unihan data: every heteronym, lower case, tone marks dropped, ü kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fq::pinyin {

namespace table {
extern const std::size_t kCount;
extern const std::uint32_t kCodes[];    // sorted code points
extern const std::uint32_t kOffsets[];  // kCount + 1 starts into kPool
extern const char kPool[];
}  // namespace table

// Every reading of one character in the table's order (the customary one
// first); empty for a character the table does not hold.
std::vector<std::string_view> Readings(char32_t c);

}  // namespace fq::pinyin
