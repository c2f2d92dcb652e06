// Building the diagnostics ZIP archive.
#include "logging/export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/json.h"
#include "base/os.h"
#include "base/text.h"

namespace fq::logging {

namespace {

// The op names the step that failed and the cause carries the detail, so the message stays empty.
Err ioErr(std::string_view op, Err cause) { return apperr::New(apperr::Kind::IO, op, "", std::move(cause)); }

// A value that is neither null nor a string, such as a number, counts as set and is kept as it is.
// The zero time is recognised in this one spelling only.
bool zeroTime(const nlohmann::ordered_json& v) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.empty() || s == "0001-01-01T00:00:00Z";
}

// Adds one entry from a copy of `data` that libzip owns; the bytes are
// compressed and written when the archive is finished.
Err addEntry(zip_t* za, const std::string& name, std::string_view data) {
  // libzip frees an owned buffer only when its length is non-zero, so an
  // empty entry gets no buffer at all.
  void* copy = nullptr;
  if (!data.empty()) {
    copy = std::malloc(data.size());
    if (copy == nullptr) return NewError("out of memory");
    std::memcpy(copy, data.data(), data.size());
  }
  // The last argument passes ownership of the copy to the source. Until this call succeeds the
  // copy is still ours, hence the free below.
  zip_source_t* src = zip_source_buffer(za, copy, data.size(), copy != nullptr ? 1 : 0);
  if (src == nullptr) {
    std::free(copy);
    return NewError(zip_strerror(za));
  }
  // On success the archive owns the source; on failure it is still ours, and freeing it releases
  // the copy as well.
  zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return NewError(zip_strerror(za));
  }
  auto i = static_cast<zip_uint64_t>(idx);
  // The 0 after Deflate picks the default compression level. The entry's time is that of the
  // export, not that of the log file. A failure here leaves the entry in the archive, so the
  // caller has to give up the whole archive.
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) != 0 || zip_file_set_mtime(za, i, std::time(nullptr), 0) != 0)
    return NewError(zip_strerror(za));
  return {};
}

// An object holding version 1 becomes three lines, with the member indented by two blanks and a
// line feed after the closing brace.
std::string jsonDoc(const nlohmann::ordered_json& v) { return base::MarshalJSONIndent(v, "  ") + "\n"; }

// Names of the entries that are not folders and end in ".log", by name; a
// missing folder has none.
Result<std::vector<std::string>> logNames(const std::string& dir) {
  std::vector<std::string> out;
  if (dir.empty()) return out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return out;
    return base::NewPathError("open", dir, errno);
  }
  // This descriptor belongs to the directory stream and goes away with closedir, so it is not
  // closed separately.
  int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !base::HasSuffix(name, ".log")) continue;
    struct stat st {};
    // Some file systems report no type, and then the entry itself is examined. Links are not
    // followed, so a link is listed whatever it points at.
    bool isDir = e->d_type == DT_DIR ||
                 (e->d_type == DT_UNKNOWN && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(st.st_mode));
    if (!isDir) out.emplace_back(name);
  }
  ::closedir(d);
  // The order is by bytes, not by number: "app-10.log" comes before "app-2.log".
  std::sort(out.begin(), out.end());
  return out;
}

// Gives the complete content or nothing: a read that fails halfway discards what was read so far.
std::optional<std::string> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  int e = base::ReadAll(fd, data);
  ::close(fd);
  if (e != 0) return std::nullopt;
  return data;
}

// Owns the temporary archive until it is moved to its final name.
struct TempArchive {
  std::string path;
  zip_t* za = nullptr;
  bool kept = false;
  // Covers every early return of Export: zip_discard drops the open archive without writing it,
  // and then the temporary file is removed unless it was moved to its final name.
  ~TempArchive() {
    if (za != nullptr) zip_discard(za);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// Entries are first queued in the open archive and only zip_close produces the file, so a failure
// on the way costs no more than the temporary file. The options are taken by value because the
// system record is completed in place.
Result<std::string> Export(const ctx::Context& ctx, ExportOptions options) {
  if (options.OutputDir.empty()) return apperr::New(apperr::Kind::Validation, "logs.export", "missing destination directory");
  if (Err e = base::MkdirAll(options.OutputDir, 0700)) return ioErr("logs.export.mkdir", e);
  // Setting a member by name needs an object; with nlohmann::json it throws on an array, a string
  // or a number.
  if (!options.SystemRecord.is_object()) options.SystemRecord = nlohmann::ordered_json::object();
  // A member that is already there keeps its position when it gets a new value; a missing one is
  // added at the end.
  if (!options.SystemRecord.contains("exportedAt") || zeroTime(options.SystemRecord["exportedAt"]))
    options.SystemRecord["exportedAt"] = base::FormatRFC3339Nano(std::chrono::system_clock::now(), true);

  TempArchive tmp;
  {
    // The temporary file lies in the destination folder so that the later rename stays within one
    // file system.
    std::string pattern = options.OutputDir + "/.diagnostics-XXXXXX.zip";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // The 4 is the length of ".zip", the part after the six X that mkstemps must leave alone. The
    // call writes the chosen name into the buffer and creates the file with mode 0600.
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0) return ioErr("logs.export.temp", base::NewPathError("open", pattern, errno));
    ::close(fd);
    tmp.path = buf.data();
  }
  int zerr = 0;
  tmp.za = zip_open(tmp.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (tmp.za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    Err cause = NewError(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return ioErr("logs.export.temp", cause);
  }

  // Cancellation is looked at here and before each log file; once zip_close starts, nothing checks
  // it again.
  if (Err e = ctx.Error()) return apperr::New(apperr::Kind::Cancelled, "logs.export", "", e);
  if (Err e = addEntry(tmp.za, "system.json", jsonDoc(options.SystemRecord))) return ioErr("logs.export.system", e);
  if (options.SettingsDoc) {
    if (Err e = addEntry(tmp.za, "settings.json", jsonDoc(*options.SettingsDoc)))
      return ioErr("logs.export.settings", e);
  }
  if (!options.Readme.empty()) {
    if (Err e = addEntry(tmp.za, "README.txt", options.Readme)) return ioErr("logs.export.readme", e);
  }

  auto names = logNames(options.LogsDir);
  // A missing folder gave an empty list above, so this is a folder that exists but cannot be
  // listed.
  if (!names) return ioErr("logs.export.readdir", names.error());
  int added = 0;
  for (const auto& name : *names) {
    if (Err e = ctx.Error()) return apperr::New(apperr::Kind::Cancelled, "logs.export", "", e);
    // A file that cannot be read (gone, locked, a dangling link) is left out.
    auto data = readWhole(options.LogsDir + "/" + name);
    if (!data) continue;
    if (Err e = addEntry(tmp.za, name, *data)) return ioErr("logs.export.entry", e);
    // Counts files added, not names found: a folder with nothing but unreadable logs also gets the
    // note.
    ++added;
  }
  if (added == 0) (void)addEntry(tmp.za, "no-logs.txt", kNoLogsText);

  // Compression and writing happen here, in one pass over the entries.
  if (zip_close(tmp.za) != 0) return ioErr("logs.export.zip", NewError(zip_strerror(tmp.za)));
  // zip_close has freed the handle; left in place, it would be discarded a second time by the
  // destructor.
  tmp.za = nullptr;

  // The stamp is local time to the second. As rename replaces an existing file, a second export
  // within the same second takes the place of the first.
  std::string final = options.OutputDir + "/diagnostics-" +
                      base::FormatLocal(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S") + ".zip";
  if (::rename(tmp.path.c_str(), final.c_str()) != 0) {
    // Saved before unlink can overwrite errno, because the error below reports why the first
    // rename failed.
    int err = errno;
    // Clears the target for one more attempt; a target that does not exist is no obstacle to it.
    if (::unlink(final.c_str()) != 0 && errno != ENOENT)
      return ioErr("logs.export.rename", base::NewPathError("rename", tmp.path, err));
    if (::rename(tmp.path.c_str(), final.c_str()) != 0)
      return ioErr("logs.export.rename", base::NewPathError("rename", tmp.path, errno));
  }
  tmp.kept = true;
  return final;
}

}  // namespace fq::logging
