// The program's catalogue, its locale source and the accessors' entry points.
#include "locales/locales.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace fq::locales {

namespace {

// Builds the catalogue once from the embedded files and answers accessor calls in the language the
// installed source reports at that moment. An accessor's index goes through ids to a catalogue key
// id; a negative id shows the key itself. Init returns a failed build as an error, while the other
// readers go through built, which aborts, so Init has to run first if a failure is to be handled.
std::atomic<const LocaleSource*> currentSource{nullptr};

struct Program {
  Result<std::unique_ptr<Catalog>> catalog = NewError("locales: catalogue not built");
  std::vector<int> ids;            // accessor index → catalogue key id, -1 when absent
  std::vector<std::string> names;  // accessor index → key, shown when the key is absent
};

// The static is initialised once even when threads race here and is constant afterwards, so
// readers need no lock.
const Program& program() {
  static const Program p = [] {
    Program p;
    p.catalog = Catalog::Build(detail::EmbeddedFiles(), "en");
    p.names.assign(detail::kAccessorKeys, detail::kAccessorKeys + detail::kAccessorKeyCount);
    if (p.catalog.ok()) {
      // After a failed build ids stays empty; Text and Format call built before they index it.
      for (const std::string& key : p.names) p.ids.push_back((*p.catalog)->KeyID(key));
    }
    return p;
  }();
  return p;
}

const Catalog& built(const Program& p) {
  if (!p.catalog.ok()) {
    std::fprintf(stderr, "fernquill: %s\n", p.catalog.error().Text().c_str());
    std::abort();
  }
  return **p.catalog;
}

}  // namespace

void LanguageSetting::Set(std::string tag) {
  std::lock_guard<std::mutex> lock(mu_);
  tag_ = std::move(tag);
}

std::string LanguageSetting::Tag() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tag_;
}

// Pairs with the acquire in CurrentTag, so a thread that sees the pointer also sees the source's
// construction finished.
void SetLocaleSource(const LocaleSource* source) { currentSource.store(source, std::memory_order_release); }

std::string CurrentTag() {
  const LocaleSource* s = currentSource.load(std::memory_order_acquire);
  return s ? s->Tag() : std::string();
}

Err Init() {
  const Program& p = program();
  return p.catalog.ok() ? Err() : p.catalog.error();
}

const Catalog& Default() { return built(program()); }

const std::vector<std::string>& Languages() { return Default().Languages(); }

std::vector<char32_t> Characters(std::string_view tag) { return Default().Characters(tag); }

namespace detail {

const std::string& Text(int index) {
  const Program& p = program();
  const Catalog& c = built(p);
  int id = p.ids[index];
  return id < 0 ? p.names[index] : c.Text(CurrentTag(), id);
}

std::string Format(int index, std::initializer_list<Arg> args) {
  const Program& p = program();
  const Catalog& c = built(p);
  int id = p.ids[index];
  if (id < 0) return p.names[index];
  return c.Format(CurrentTag(), id, std::span<const Arg>(args.begin(), args.size()));
}

}  // namespace detail

}  // namespace fq::locales
