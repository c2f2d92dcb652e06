// The notes service: validation and logging in front of the notes table, and
// the JSON export of every note.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ctx/context.h"
#include "logging/logging.h"
#include "model/note.h"
#include "ports/desktop.h"

namespace fq::store {
class DB;
}

namespace fq::service {

inline constexpr size_t kNoteTitleMax = 200;
inline constexpr size_t kNoteBodyMax = 1'000'000;

struct ValidNote {
  std::string Title;
  std::string Body;
};
// Trims the title, drops line feeds from the end of the body and checks the sizes.
Result<ValidNote> validateNote(std::string_view title, std::string_view body);

class Notes : public ports::NotesAPI {
 public:
  Notes(std::shared_ptr<store::DB> db, logging::Logger logger) : db_(std::move(db)), logger_(std::move(logger)) {}

  Result<std::vector<model::Note>> List(const ctx::Context& ctx, std::string_view query) override;
  Result<int> Count(const ctx::Context& ctx) override;
  Result<model::Note> Get(const ctx::Context& ctx, int64_t id);
  Result<model::Note> Create(const ctx::Context& ctx, std::string_view title, std::string_view body) override;
  Result<model::Note> Update(const ctx::Context& ctx, int64_t id, std::string_view title,
                             std::string_view body) override;
  Err Delete(const ctx::Context& ctx, int64_t id) override;
  // Writes every note, most recently updated first, to `path`.
  Err ExportJSON(const ctx::Context& ctx, const std::string& path) override;

 private:
  std::shared_ptr<store::DB> db_;
  logging::Logger logger_;
};

// Serialises a note the way every JSON document of the program carries it.
std::string noteExportDocument(const std::vector<model::Note>& notes, base::SysTime exportedAt);

}  // namespace fq::service
