// Sending staged files: the service is asked which it lacks, then each goes up in one streamed
// request, or above 64 MiB in the parts the service asks for, each streamed from the staged copy.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>

#include "backend/backend.h"
#include "base/sha256.h"
#include "platform/platform.h"
#include "records/json.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync::detail {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> one_request_limit{64ull << 20};
constexpr std::uint64_t kLargestPart = 256ull << 20;

std::string compact(const records::JsonValue& value) {
  auto text = records::to_compact_json(value);
  return text ? *text : "{}";
}

std::string files_path(const Place& place, std::string_view hash) {
  return "/projects/" + place.project_id + "/files/" + std::string(hash);
}

// Reads a staged copy in the pieces the HTTP client asks for, hashing it on the way: the last
// piece is handed over only once the bytes match their hash, so a copy that changed in the outbox
// never completes an upload, and the file is read once instead of once to check and once to send.
class CheckedFile {
 public:
  CheckedFile(const fs::path& path, std::string key, const StagedFile& file)
      : in_(path, std::ios::binary), key_(std::move(key)), hash_(file.hash), size_(file.size) {}
  bool is_open() const { return in_.is_open(); }
  // The bytes didn't match the hash (or the copy ended early); nothing more is handed over.
  bool changed() const { return changed_; }

  // As much as the client asks for, counted as uploaded.
  Result<std::size_t> read(std::span<char> buffer) {
    auto n = take(buffer);
    if (n) count_upload_bytes(key_, *n);
    return n;
  }

  static constexpr std::string_view kChanged = "the staged copy no longer matches its hash";

 private:
  // Fills the whole buffer unless the copy ends first; never reads past the staged size.
  Result<std::size_t> take(std::span<char> buffer) {
    if (changed_) return fail(std::string(kChanged));
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), size_ - taken_);
    in_.read(buffer.data(), static_cast<std::streamsize>(want));
    if (in_.bad()) return fail(std::string("the staged copy couldn't be read"));
    const auto n = static_cast<std::size_t>(in_.gcount());
    digest_.update(std::string_view(buffer.data(), n));
    taken_ += n;
    const bool last = taken_ == size_ && !checked_;
    if (n < want || (last && digest_.hex_digest() != hash_)) changed_ = true;
    checked_ = checked_ || last;
    if (changed_) return fail(std::string(kChanged));
    return n;
  }

  std::ifstream in_;
  std::string key_;
  std::string hash_;
  std::uint64_t size_;
  std::uint64_t taken_ = 0;
  bool checked_ = false;
  bool changed_ = false;
  Sha256 digest_;
};

std::string open_failure(const fs::path& path) {
  return path.string() + ": " +
         platform::os_error_text(std::error_code(errno, std::generic_category()));
}

Status send_whole(const Place& place, const std::string& key, const fs::path& path,
                  const StagedFile& file, bool& changed) {
  CheckedFile in(path, key, file);
  if (!in.is_open()) return fail(open_failure(path));
  Prepared p = authorized_request(place.account, "PUT", files_path(place, file.hash));
  p.request.body_reader = [&in](std::span<char> buffer) { return in.read(buffer); };
  p.request.body_length = file.size;
  p.request.headers.push_back({"content-type", "application/octet-stream"});
  const net::Outcome outcome = net::send(p.client, p.request);
  // Stopped here because of the copy: that says nothing about the service.
  changed = in.changed();
  if (changed) return fail(std::string(CheckedFile::kChanged));
  Called called = answer_of(outcome);
  if (!called.value) return called.value.failure();
  return {};
}

struct Parts {
  std::string upload;
  std::uint64_t part_size = 0;
  bool already = false;
};

Result<Parts> start_parts(const Place& place, const StagedFile& file) {
  Prepared p = authorized_request(place.account, "POST", files_path(place, file.hash) + "/parts");
  p.request.json_body(compact(records::JsonObject{{"size", file.size}}));
  Called called = send_json(p);
  if (!called.value) return called.value.failure();
  const records::JsonValue& answer = *called.value;
  Parts parts;
  if (const auto* already = answer.find("already"); already && already->is_bool())
    parts.already = already->as_bool();
  if (parts.already) return parts;
  auto upload = text_member(answer, "upload");
  if (!upload) return fail("Dovrel Sync didn't start the upload.");
  parts.upload = *upload;
  const records::JsonValue* size = answer.find("partSize");
  // A part larger than the file or than 256 MiB would only make Dovrel hold more in memory.
  if (!size || size->kind() != records::JsonValue::Kind::UInt || size->as_uint() == 0 ||
      size->as_uint() > std::min(file.size, kLargestPart)) {
    return fail("Dovrel Sync didn't say how big the parts are.");
  }
  parts.part_size = size->as_uint();
  return parts;
}

Status send_parts(const Place& place, const std::string& key, const fs::path& path,
                  const StagedFile& file, bool& changed) {
  auto parts = start_parts(place, file);
  if (!parts) return parts.failure();
  if (parts->already) {
    count_upload_bytes(key, file.size);
    return {};
  }
  CheckedFile in(path, key, file);
  if (!in.is_open()) return fail(open_failure(path));
  const std::string base =
      files_path(place, file.hash) + "/parts/" + net::percent_encode(parts->upload);
  records::JsonArray sent;
  // Each part streams from the staged copy as it is sent, so no part is held in memory.
  for (std::uint64_t n = 1, offset = 0; offset < file.size; ++n) {
    const std::uint64_t length = std::min(parts->part_size, file.size - offset);
    Prepared p = authorized_request(place.account, "PUT", base + "/" + std::to_string(n));
    std::uint64_t left = length;
    p.request.body_reader = [&in, &left](std::span<char> out) -> Result<std::size_t> {
      auto got =
          in.read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left))));
      if (got) left -= *got;
      return got;
    };
    p.request.body_length = length;
    p.request.headers.push_back({"content-type", "application/octet-stream"});
    const net::Outcome outcome = net::send(p.client, p.request);
    changed = in.changed();
    if (changed) return fail(std::string(CheckedFile::kChanged));
    Called called = answer_of(outcome);
    if (!called.value) return called.value.failure();
    const records::JsonValue* etag = called.value->find("etag");
    sent.push_back(records::JsonObject{{"etag", etag ? *etag : records::JsonValue()}, {"n", n}});
    offset += length;
  }
  Prepared done = authorized_request(place.account, "POST", base + "/done");
  done.request.json_body(
      compact(records::JsonObject{{"parts", std::move(sent)}, {"size", file.size}}));
  Called called = send_json(done);
  if (!called.value) return called.value.failure();
  return {};
}

}  // namespace

Result<std::vector<std::string>> find_missing_files(const Place& place,
                                                    const std::vector<StagedFile>& files) {
  std::vector<std::string> missing;
  if (files.empty()) return missing;
  if (was_unreachable_recently(place.account))
    return fail("Can't reach Dovrel Sync right now (it was out of reach moments ago).");
  records::JsonArray items;
  for (const StagedFile& f : files)
    items.push_back(records::JsonObject{{"hash", f.hash}, {"size", f.size}});
  auto answer = call_json(place.account, "POST", "/projects/" + place.project_id + "/missing",
                          compact(records::JsonObject{{"files", std::move(items)}}));
  if (!answer) return answer.failure();
  if (const auto* list = answer->find("missing"); list && list->is_array()) {
    for (const records::JsonValue& h : list->as_array()) {
      if (h.is_string() && backend::is_content_hash(h.as_string()))
        missing.push_back(h.as_string());
    }
  }
  return missing;
}

std::uint64_t exchange_one_request_limit(std::uint64_t bytes) {
  return one_request_limit.exchange(bytes);
}

Status send_file(const Place& place, const std::string& key, const StagedFile& file,
                 bool& changed) {
  changed = false;
  const fs::path path = staged_path(place.outbox, file.hash);
  if (file.size <= one_request_limit) return send_whole(place, key, path, file, changed);
  return send_parts(place, key, path, file, changed);
}

}  // namespace dovrel::sync::detail
