// The fake Dovrel Sync's project requests: projects with owners and members, records with a
// cursor, files checked against their hash (in one request or in parts), invites and the billing
// page. A record put twice under one name is one record, as on the real service.
#include <openssl/evp.h>

#include <map>
#include <optional>

#include "records/json.h"
#include "support/fake_services.h"

namespace dovrel::testing {
namespace {

using records::JsonArray;
using records::JsonObject;
using records::JsonValue;

// If the body can't be written as JSON, the answer still carries valid JSON, the text "null",
// under the same status.
FakeAnswer json(int status, const JsonValue& body) {
  auto text = records::to_compact_json(body);
  return {status, text ? *text : "null", {}};
}

FakeAnswer refuse(int status, const std::string& error) {
  return json(status, JsonObject{{"error", error}});
}

// Gives 64 lower-case hex digits for SHA-256's 32 bytes, high half of each byte first, so byte
// 0x0a becomes "0a". The file requests compare this text exactly with the hash in the path, so a
// hash sent in upper case doesn't match.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Turns each "%" and the two hex digits after it into one byte, so "up%203" becomes "up 3". A "%"
// with fewer than two characters after it is kept as it stands, and so is "+", which doesn't
// become a space here.
std::string decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The query's value of `name`, percent-decoded; none when absent.
std::optional<std::string> query(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  // The added "&" ends the last pair like the others, so the loop needs no case of its own for the
  // tail.
  std::string rest = target.substr(q + 1) + "&";
  for (std::size_t start = 0, amp; (amp = rest.find('&', start)) != std::string::npos;
       start = amp + 1) {
    std::string piece = rest.substr(start, amp - start);
    // Matching up to the "=" keeps "kind" from taking the value of a longer name such as "kinds".
    // The first match wins, and a pair with nothing after the "=" gives an empty string rather
    // than none.
    if (piece.starts_with(name + "=")) return decoded(piece.substr(name.size() + 1));
  }
  return std::nullopt;
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    // Empty pieces are dropped, so "/projects//p-1/" gives "projects" and "p-1", and an empty path
    // gives no parts at all.
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The newest save among the project's save records, as an invite describes it: its message, time
// and the bytes of its files. None when there is no readable save.
std::optional<JsonObject> newest_save(const std::map<std::string, std::string>& saves) {
  std::optional<JsonObject> newest;
  std::string newest_time;
  for (const auto& [name, text] : saves) {
    auto parsed = records::parse_json(text);
    if (!parsed || !parsed->is_object()) continue;
    const JsonValue* time = parsed->find("time");
    const JsonValue* message = parsed->find("message");
    if (!time || !time->is_string() || !message || !message->is_string()) continue;
    // Times are compared as text, which puts them in order only when they share one fixed-width
    // form, such as "2027-01-15T00:00:00Z". On a tie the save met first, by record name, stays.
    if (newest && time->as_string() <= newest_time) continue;
    // Files without a numeric "size" add nothing, and a save with no "files" list still counts,
    // with size 0.
    double size = 0;
    if (const JsonValue* files = parsed->find("files"); files && files->is_array())
      for (const JsonValue& f : files->as_array())
        if (const JsonValue* n = f.is_object() ? f.find("size") : nullptr; n && n->is_number())
          size += n->as_number();
    newest_time = time->as_string();
    newest = JsonObject{{"message", message->as_string()}, {"time", newest_time}, {"size", size}};
  }
  return newest;
}

// A body that is empty or isn't JSON becomes a default JsonValue instead of a refusal, since
// requests such as a GET or a leave need no body.
JsonValue body_of(const LoggedRequest& r) {
  auto parsed = records::parse_json(r.body);
  return parsed ? *parsed : JsonValue();
}

// A missing member and one that isn't a string both read as "", so callers can't tell them from an
// empty text.
std::string text(const JsonValue& v, const char* key) {
  const JsonValue* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

}  // namespace

void FakeServices::add_user_token(const std::string& token, const std::string& user) {
  std::lock_guard lock(mutex_);
  user_tokens_[token] = user;
}

std::string FakeServices::make_project(const std::string& name, const std::string& user) {
  std::lock_guard lock(mutex_);
  // Projects, invites and uploads draw on the same counter, so their numbers never clash but have
  // gaps: after p-1, an invite takes 2 and an upload 3, and the next project is p-4.
  const std::string id = "p-" + std::to_string(++counter_);
  Project& p = projects_[id];
  p.name = name;
  p.owner = user;
  p.members[user] = "owner";
  return id;
}

std::optional<std::string> FakeServices::project_id(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Names needn't be unique. The first match in the text order of the ids wins, where "p-10" comes
  // before "p-2", and projects marked as deleted are found too.
  for (const auto& [id, p] : projects_)
    if (p.name == name) return id;
  return std::nullopt;
}

std::map<std::string, std::string> FakeServices::records(const std::string& id,
                                                         const std::string& kind) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  auto p = projects_.find(id);
  if (p == projects_.end() || !p->second.records.count(kind)) return out;
  for (const auto& [name, rec] : p->second.records.at(kind)) out[name] = rec.data;
  return out;
}

int FakeServices::record_puts(const std::string& id, const std::string& kind,
                              const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto p = projects_.find(id);
  if (p == projects_.end() || !p->second.records.count(kind)) return 0;
  auto& kind_records = p->second.records.at(kind);
  auto it = kind_records.find(name);
  return it == kind_records.end() ? 0 : it->second.puts;
}

void FakeServices::put_record(const std::string& id, const std::string& kind,
                              const std::string& name, const std::string& data) {
  std::lock_guard lock(mutex_);
  // The project must exist: at() throws for an unknown id rather than making an empty project
  // without an owner.
  Project& p = projects_.at(id);
  Record& rec = p.records[kind][name];
  rec.data = data;
  // The number goes up even when the data is the same as before, unlike a put by request, so a
  // client that already has the record is given it again on its next read.
  rec.seq = ++p.seq;
  ++rec.puts;
}

std::optional<std::string> FakeServices::file(const std::string& id,
                                              const std::string& hash) const {
  std::lock_guard lock(mutex_);
  auto p = projects_.find(id);
  if (p == projects_.end() || !p->second.files.count(hash)) return std::nullopt;
  return p->second.files.at(hash);
}

// The text is kept unparsed and is read only when an upload begins, so a change applies to uploads
// begun afterwards.
void FakeServices::set_part_size(std::string json_text) {
  std::lock_guard lock(mutex_);
  part_size_ = std::move(json_text);
}

void FakeServices::set_records_page(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  records_page_ = bytes;
}

void FakeServices::set_billing_url(std::string url) {
  std::lock_guard lock(mutex_);
  billing_url_ = std::move(url);
}

// Runs with mutex_ held.
std::optional<std::string> FakeServices::user_of(const LoggedRequest& r) const {
  const std::string auth = r.header("authorization");
  // The 7 is the length of "Bearer ", so a header with nothing after it counts as no token.
  if (!auth.starts_with("Bearer ") || auth.size() == 7) return std::nullopt;
  const std::string token = auth.substr(7);
  // Tokens given out at sign-in are looked up first, so one that was also added by add_user_token
  // acts as the signed-in address.
  if (auto it = access_.find(token); it != access_.end()) return it->second;
  if (auto it = user_tokens_.find(token); it != user_tokens_.end()) return it->second;
  return std::nullopt;
}

FakeAnswer FakeServices::sync(const LoggedRequest& r, const std::string& path) {
  // Held for the whole request, including the helpers it calls, which therefore must not lock. The
  // mutex isn't recursive, so calling a public accessor such as records() from here would hang.
  std::lock_guard lock(mutex_);
  auto user = user_of(r);
  if (!user) return refuse(401, "Sign in first.");
  const std::vector<std::string> parts = split(path.substr(3));  // after "/v1"
  const JsonValue body = body_of(r);
  if (parts.size() == 1 && parts[0] == "projects" && r.method == "GET") {
    JsonArray live, deleted;
    for (const auto& [id, p] : projects_) {
      // Only the user's own projects are listed, each with that user's role. A project marked as
      // deleted stays visible to its members in a list of its own, which is how a client learns
      // the id to restore.
      auto m = p.members.find(*user);
      if (m == p.members.end()) continue;
      JsonObject e{{"id", id}, {"name", p.name}, {"role", m->second}};
      if (p.deleted) {
        e["purge_after"] = "2027-01-15T00:00:00Z";
        deleted.push_back(std::move(e));
      } else {
        live.push_back(std::move(e));
      }
    }
    return json(200, JsonObject{{"projects", live}, {"deleted", deleted}});
  }
  if (parts.size() == 1 && parts[0] == "projects" && r.method == "POST") {
    const std::string id = "p-" + std::to_string(++counter_);
    Project& p = projects_[id];
    p.name = text(body, "name");
    p.owner = *user;
    p.members[*user] = "owner";
    return json(200, JsonObject{{"id", id}});
  }
  if (parts.size() == 2 && parts[0] == "invites" && r.method == "GET") {
    auto it = invites_.find(parts[1]);
    if (it == invites_.end()) return refuse(404, "That invite link has expired.");
    const Project& p = projects_.at(it->second);
    std::map<std::string, std::string> saves;
    if (p.records.count("saves"))
      for (const auto& [name, record] : p.records.at("saves")) saves[name] = record.data;
    // "versions" counts every save record, readable or not, while "newest" is left out when none
    // can be read. So an invite can show 2 versions and no newest one.
    JsonObject invite{{"name", p.name},
                      {"by", p.owner},
                      {"versions", std::uint64_t(saves.size())},
                      {"expires", "2027-01-15T00:00:00Z"}};
    if (auto newest = newest_save(saves)) invite.emplace("newest", std::move(*newest));
    return json(200, invite);
  }
  if (parts.size() == 3 && parts[0] == "invites" && parts[2] == "accept" && r.method == "POST") {
    auto it = invites_.find(parts[1]);
    if (it == invites_.end()) return refuse(404, "That invite link has expired.");
    Project& p = projects_.at(it->second);
    // Someone already in the project keeps their role, so an owner who accepts their own invite
    // stays "owner". The code isn't used up, and others can join with it too.
    p.members.try_emplace(*user, "member");
    return json(200, JsonObject{{"id", it->second}, {"name", p.name}});
  }
  if (parts.size() == 2 && parts[0] == "billing" && parts[1] == "link" && r.method == "POST") {
    return json(200,
                JsonObject{{"url", billing_url_.empty() ? base() + "/billing" : billing_url_}});
  }
  if (parts.size() >= 2 && parts[0] == "projects") {
    // The rest is cut from the path itself, so its slashes stay as sent:
    // "/v1/projects/p-1/files/ab" leaves "/files/ab". An id made here, such as "p-1", can't occur
    // earlier in that path, so the first match is the id.
    const std::string rest = path.substr(path.find(parts[1]) + parts[1].size());
    return project_request(r, *user, parts[1], rest);
  }
  return refuse(404, "no such path");
}

// Runs with mutex_ held.
FakeAnswer FakeServices::project_request(const LoggedRequest& r, const std::string& user,
                                         const std::string& id, const std::string& rest) {
  // The order of the checks decides the answer: an unknown id gives 404 and a user who isn't a
  // member 403, before the request itself is looked at. Delete and restore come ahead of the check
  // for deleted projects, because a restore has to reach one.
  auto found = projects_.find(id);
  if (found == projects_.end()) return refuse(404, "That project isn't on Dovrel Sync any more.");
  Project& p = found->second;
  if (!p.members.count(user)) return refuse(403, "You're not in this project.");
  const JsonValue body = body_of(r);
  if (rest.empty() && r.method == "DELETE") {
    if (text(body, "confirm") != p.name)
      return refuse(400, "Type the project's name to delete it.");
    const JsonValue* now = body.find("now");
    if (now && now->is_bool() && now->as_bool()) {
      // This destroys the project with its records and files, so `p` and `found` must not be used
      // afterwards. Without "now" the project is only marked, and its contents stay for a restore.
      projects_.erase(found);
      return json(200, JsonObject{});
    }
    p.deleted = true;
    return json(200, JsonObject{{"purge_after", "2027-01-15T00:00:00Z"}});
  }
  if (rest == "/restore" && r.method == "POST") {
    p.deleted = false;
    return json(200, JsonObject{});
  }
  if (p.deleted) return refuse(404, "That project was deleted.");
  if (rest == "/leave" && r.method == "POST") {
    p.members.erase(user);
    return json(200, JsonObject{});
  }
  if (rest == "/invites" && r.method == "POST") {
    const std::string code = "inv" + std::to_string(++counter_) + "x";
    invites_[code] = id;
    return json(200, JsonObject{{"link", "dovrel://join/" + code}});
  }
  // Only a changed text moves the record to a new number, while every put is counted. In a new
  // project, putting "a" twice leaves seq 1 and puts 2; then "b" makes them 2 and 3. The check for
  // 0 puts gives a new record a number even when its text is empty and so equals the default.
  auto put = [&](const std::string& kind, const std::string& name, const std::string& data) {
    Record& rec = p.records[kind][name];
    if (rec.data != data || rec.puts == 0) rec.seq = ++p.seq;
    rec.data = data;
    ++rec.puts;
  };
  if (rest.starts_with("/records") && r.method == "GET") {
    const std::string kind = query(r.target, "kind").value_or("");
    // Numbers start at 1, so a request without "since" gets every record of the kind. The value
    // must be a decimal number, as std::stoull throws on other text.
    const std::uint64_t since = std::stoull(query(r.target, "since").value_or("0"));
    // Each number is given to one record only, so using it as the key loses nothing and sorts the
    // oldest change first. The pointers stay good because the mutex is held and nothing here
    // changes the records.
    std::map<std::uint64_t, std::pair<std::string, const Record*>> changed;  // by seq
    if (p.records.count(kind)) {
      for (const auto& [name, rec] : p.records.at(kind))
        if (rec.seq > since) changed.emplace(rec.seq, std::pair(name, &rec));
    }
    JsonArray out;
    std::uint64_t cursor = p.seq;
    std::size_t bytes = 0;
    for (const auto& [seq, named] : changed) {
      // The first record goes out whatever its size, so a client always gets further. With a page
      // of 10 bytes and two records of 6 bytes at numbers 3 and 5, the first answer holds one
      // record, cursor 3 and "more", since 6 + 6 is over 10; asking again since 3 brings the
      // other.
      if (records_page_ > 0 && !out.empty() && bytes + named.second->data.size() > records_page_) {
        return json(200, JsonObject{{"records", out}, {"cursor", cursor}, {"more", true}});
      }
      bytes += named.second->data.size();
      cursor = seq;
      out.push_back(JsonObject{{"name", named.first}, {"data", named.second->data}});
    }
    // The last answer gives the project's own number, not that of the last record sent. Changes of
    // all kinds share that count, so it can be higher, and it is given even when no record
    // changed.
    return json(200, JsonObject{{"records", out}, {"cursor", p.seq}});
  }
  if (rest == "/record" && r.method == "PUT") {
    // The parse is only a check: the body is stored exactly as it arrived, so tests can compare
    // the text byte for byte.
    if (!records::parse_json(r.body)) return refuse(400, "A record must be JSON.");
    put(query(r.target, "kind").value_or(""), query(r.target, "name").value_or(""), r.body);
    return json(200, JsonObject{});
  }
  if (rest == "/turn" && r.method == "POST") {
    // The key serves as the record's name, so sending a turn again replaces it instead of adding a
    // second one. Its data isn't checked to be JSON.
    put("turns", text(body, "key"), text(body, "data"));
    return json(200, JsonObject{});
  }
  if (rest == "/missing" && r.method == "POST") {
    JsonArray missing;
    if (const JsonValue* files = body.find("files"); files && files->is_array()) {
      // The answer keeps the order of the question, and a missing hash that is asked about twice
      // is listed twice.
      for (const JsonValue& f : files->as_array())
        if (!p.files.count(text(f, "hash"))) missing.push_back(text(f, "hash"));
    }
    return json(200, JsonObject{{"missing", missing}});
  }
  if (rest.starts_with("/files/")) return file_request(r, id, rest.substr(7));
  return refuse(404, "no such path");
}

// Runs with mutex_ held; rest is what follows "/files/".
FakeAnswer FakeServices::file_request(const LoggedRequest& r, const std::string& id,
                                      const std::string& rest) {
  Project& p = projects_.at(id);
  const std::vector<std::string> parts = split(rest);
  const std::string& hash = parts.at(0);
  if (parts.size() == 1 && r.method == "GET") {
    auto it = p.files.find(hash);
    if (it == p.files.end()) return refuse(404, "No such file.");
    return {200, it->second, {{"content-type", "application/octet-stream"}}};
  }
  if (parts.size() == 1 && r.method == "PUT") {
    // Checked before anything is stored, so a refused body leaves the project's files as they
    // were.
    if (sha256_hex(r.body) != hash) return refuse(400, "The file doesn't match its hash.");
    p.files[hash] = r.body;
    return json(200, JsonObject{});
  }
  if (parts.size() == 2 && parts[1] == "parts" && r.method == "POST") {
    // A file the project already has starts no upload, and the client gets no upload id to send
    // parts to.
    if (p.files.count(hash)) return json(200, JsonObject{{"already", true}});
    // The id holds a space, so in a path it arrives encoded, as in "up%203". The part requests
    // decode it after the path is split and before they look it up.
    const std::string upload = "up " + std::to_string(++counter_);
    uploads_[upload] = Upload{id, hash, {}};
    auto size = records::parse_json(part_size_);
    return json(200, JsonObject{{"upload", upload}, {"partSize", size ? *size : JsonValue()}});
  }
  if (parts.size() == 4 && parts[1] == "parts" && r.method == "PUT") {
    auto up = uploads_.find(decoded(parts[2]));
    if (up == uploads_.end()) return refuse(404, "No such upload.");
    const std::uint64_t n = std::stoull(parts[3]);
    // Parts are kept by number, not by arrival, and sending a part again replaces its bytes.
    up->second.parts[n] = r.body;
    return json(200, JsonObject{{"etag", "e" + std::to_string(n)}});
  }
  if (parts.size() == 4 && parts[1] == "parts" && parts[3] == "done" && r.method == "POST") {
    auto up = uploads_.find(decoded(parts[2]));
    if (up == uploads_.end()) return refuse(404, "No such upload.");
    std::string whole;
    // The map goes through the numbers in numeric order, so part 10 follows part 9 and not part 1:
    // parts 2 "cd" and 1 "ab" make "abcd". A part that never came shows up only as a wrong hash.
    for (const auto& [n, bytes] : up->second.parts) whole += bytes;
    // After a mismatch the upload is kept, so a part can be sent again and "done" repeated. After
    // a success it is gone, and a second "done" gets 404.
    if (sha256_hex(whole) != hash) return refuse(400, "The file doesn't match its hash.");
    p.files[hash] = std::move(whole);
    uploads_.erase(up);
    return json(200, JsonObject{});
  }
  return refuse(404, "no such path");
}

}  // namespace dovrel::testing
