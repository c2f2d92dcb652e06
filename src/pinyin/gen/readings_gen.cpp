// Build-time generator: turns the Unihan readings file into the sorted table of plain Mandarin
// readings (every heteronym, tone marks dropped, ü kept) that the matcher is compiled with.
//   readings_gen Unihan_Readings.txt out.cpp
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields in the order their readings are taken: the customary reading
// first, then every further one the dictionaries list.
enum Field { kMandarin, kHanyuPinyin, kXHC1983, kTGHZ2013, kFieldCount };

int fieldOf(const std::string& name) {
  if (name == "kMandarin") return kMandarin;
  if (name == "kHanyuPinyin") return kHanyuPinyin;
  if (name == "kXHC1983") return kXHC1983;
  if (name == "kTGHZ2013") return kTGHZ2013;
  return -1;
}

std::vector<std::string> splitOn(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The readings a field's value holds. kMandarin lists readings; the
// dictionary fields list "location:reading[,reading]" entries.
std::vector<std::string> readingsOf(int field, const std::string& value) {
  std::vector<std::string> out;
  for (const std::string& entry : splitOn(value, ' ')) {
    if (field == kMandarin) {
      out.push_back(entry);
      continue;
    }
    size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    for (const std::string& r : splitOn(entry.substr(colon + 1), ',')) out.push_back(r);
  }
  return out;
}

// Lower case without tone marks. The diaeresis of ü carries meaning (lü is
// not lu), so it alone survives the decomposition.
std::string plain(const icu::Normalizer2& nfd, const std::string& reading) {
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(reading);
  icu::UnicodeString decomposed = nfd.normalize(in, err);
  if (U_FAILURE(err)) return "";
  std::string out;
  char32_t prev = 0;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) {
      if (c == 0x0308 && (prev == 'u' || prev == 'U')) {
        out.pop_back();
        out += "\xC3\xBC";  // ü
      }
      continue;
    }
    UChar32 lower = u_tolower(c);
    icu::UnicodeString one(lower);
    one.toUTF8String(out);
    prev = static_cast<char32_t>(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: readings_gen Unihan_Readings.txt out.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "readings_gen: cannot read " << argv[1] << "\n";
    return 1;
  }
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  if (U_FAILURE(err)) {
    std::cerr << "readings_gen: no NFD normalizer\n";
    return 1;
  }

  std::map<uint32_t, std::vector<std::vector<std::string>>> byChar;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("U+", 0) != 0) continue;
    std::vector<std::string> cols = splitOn(line, '\t');
    if (cols.size() < 3) continue;
    int field = fieldOf(cols[1]);
    if (field < 0) continue;
    uint32_t cp = static_cast<uint32_t>(std::stoul(cols[0].substr(2), nullptr, 16));
    auto& fields = byChar[cp];
    if (fields.empty()) fields.resize(kFieldCount);
    for (const std::string& r : readingsOf(field, cols[2])) fields[static_cast<size_t>(field)].push_back(plain(*nfd, r));
  }

  std::vector<uint32_t> codes;
  std::vector<uint32_t> offsets;
  std::string pool;
  for (const auto& [cp, fields] : byChar) {
    std::vector<std::string> readings;
    for (const auto& list : fields) {
      for (const std::string& r : list) {
        if (!r.empty() && std::find(readings.begin(), readings.end(), r) == readings.end()) readings.push_back(r);
      }
    }
    if (readings.empty()) continue;
    codes.push_back(cp);
    offsets.push_back(static_cast<uint32_t>(pool.size()));
    for (size_t i = 0; i < readings.size(); ++i) {
      if (i > 0) pool += ' ';
      pool += readings[i];
    }
  }
  offsets.push_back(static_cast<uint32_t>(pool.size()));

  std::ostringstream out;
  out << "// Generated at build time from the Unihan readings file by readings_gen; do not edit.\n"
      << "#include \"pinyin/readings.h\"\n\nnamespace fq::pinyin::table {\n\n"
      << "const std::size_t kCount = " << codes.size() << ";\n\n"
      << "const std::uint32_t kCodes[] = {\n";
  for (size_t i = 0; i < codes.size(); ++i) out << codes[i] << (i % 12 == 11 ? ",\n" : ",");
  out << "\n};\n\nconst std::uint32_t kOffsets[] = {\n";
  for (size_t i = 0; i < offsets.size(); ++i) out << offsets[i] << (i % 12 == 11 ? ",\n" : ",");
  out << "\n};\n\n// Each character's readings, separated by blanks; kOffsets marks where each begins.\n"
      << "const char kPool[] =\n";
  for (size_t i = 0; i < pool.size(); i += 96) {
    out << "    \"";
    for (char c : pool.substr(i, 96)) {
      auto u = static_cast<unsigned char>(c);
      if (u >= 0x80) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", u);
        out << buf;
      } else {
        out << c;
      }
    }
    out << "\"\n";
  }
  out << "    ;\n\n}  // namespace fq::pinyin::table\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::cerr << "readings_gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  u_cleanup();
  return 0;
}
