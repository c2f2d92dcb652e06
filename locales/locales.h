// The program's message catalogue: built from the files stored in the program,
// read by the generated accessors in the language the locale source reports.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "locales/catalog.h"

namespace fq::locales {

// Reports the interface language currently shown. Tag() is called on every
// accessor call, from any thread, so it must be cheap and thread-safe.
class LocaleSource {
 public:
  virtual ~LocaleSource() = default;
  virtual std::string Tag() const = 0;
};

// A locale source holding a tag that the shell sets.
class LanguageSetting final : public LocaleSource {
 public:
  explicit LanguageSetting(std::string tag = {}) : tag_(std::move(tag)) {}
  void Set(std::string tag);
  std::string Tag() const override;

 private:
  mutable std::mutex mu_;
  std::string tag_;
};

// Installs the source the accessors ask for the language; null removes it, and
// the accessors then use the empty tag (English). The caller keeps the source
// alive while it is installed.
void SetLocaleSource(const LocaleSource* source);
// The tag the accessors use now.
std::string CurrentTag();

// Builds the program's catalogue. The program calls it before its start-up
// sequence and stops with the error when it fails; later calls return the same
// outcome.
Err Init();
// The program's catalogue. Stops the program when it cannot be built.
const Catalog& Default();
// The catalogue's languages, "en" first.
const std::vector<std::string>& Languages();
// The characters of the messages shown for `tag` (see Catalog).
std::vector<char32_t> Characters(std::string_view tag);

namespace detail {
// For the generated accessors: `index` is the accessor's position in en.json.
const std::string& Text(int index);
std::string Format(int index, std::initializer_list<Arg> args);
// The accessors' keys in accessor order, and the catalogue files stored in the
// program (both generated).
extern const std::string_view kAccessorKeys[];
extern const std::size_t kAccessorKeyCount;
std::vector<CatalogFile> EmbeddedFiles();
}  // namespace detail

}  // namespace fq::locales
