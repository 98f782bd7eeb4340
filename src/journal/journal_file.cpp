// Where a project's journal lies and how it is read and written.
#include "files/atomic.h"
#include "ids/ids.h"
#include "journal/journal.h"
#include "platform/platform.h"
#include "store/store.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>

namespace dovrel::journal {
namespace {

// The first four bytes of the SHA-256 of the raw name, as eight hex digits; out has one more place
// for the closing NUL.
std::string short_name_hash(std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr);
  char out[9];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return out;
}

// Nothing when path is no regular file or can't be read; an empty file gives an empty string
// instead.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return out;
}

}  // namespace

std::filesystem::path journal_path(const records::Settings& settings, std::string_view project) {
  std::string name = ids::slug(project);
  // Different names can share a slug: "My Song" and "My-Song" both give "My-Song". Only the first
  // differs from its slug, so it gets the hash and the two keep separate journals.
  if (name != project) name += "-" + short_name_hash(project);
  return store::config_dir() / "journal" /
         (store::installation_record_name(settings) + "-" + name + ".json");
}

// A journal that is absent, unreadable or malformed comes back empty, so callers can't tell these
// cases apart.
records::Journal read_journal(const records::Settings& settings, std::string_view project) {
  auto bytes = read_file(journal_path(settings, project));
  if (!bytes) return {};
  auto journal = records::from_json_bytes<records::Journal>(*bytes);
  if (!journal) return {};
  return std::move(*journal);
}

Status write_journal(const records::Settings& settings, std::string_view project,
                     const records::Journal& journal) {
  std::filesystem::path path = journal_path(settings, project);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  // Turned into bytes before the file is touched, so a journal that can't be serialized leaves the
  // stored one as it was.
  auto bytes = records::to_compact_json(journal);
  if (!bytes) return fail(bytes.error().text());
  return files::write_file_atomic(path, *bytes);
}

Result<records::Entry, records::JsonError> deserialize_entry(std::string_view text) {
  return records::from_json_text<records::Entry>(text);
}

std::vector<records::Entry> journal_entries_since(const records::Settings& settings,
                                                  std::string_view project, unsigned days) {
  // Days are spans of 24 hours. The LL keeps the product in 64 bits: 50000 days are 4320000000
  // seconds, too many for 32.
  auto cutoff = store::local_time_text(platform::now() - std::chrono::seconds(86400LL * days));
  std::vector<records::Entry> out;
  for (auto& entry : read_journal(settings, project).entries) {
    // Times compare as text, so entries must use the format of local_time_text; one exactly at the
    // cutoff stays.
    if (!(entry.time < cutoff)) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace dovrel::journal
