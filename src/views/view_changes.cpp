// What changed in the project view since an answer the page holds. The page asks every few
// seconds while a project is open; with a long history nearly all of the view is its timeline,
// which hardly ever changes, so the page names the answer it holds and hears only what differs.
// What each answer was made of is kept here as digests, for the last few answers.
#include <algorithm>
#include <deque>
#include <mutex>
#include <span>
#include <tuple>

#include "base/hex.h"
#include "base/sha256.h"
#include "records/json.h"
#include "views/project_view.h"

namespace dovrel::views {
namespace {

using Digest = Sha256::Digest;

Digest digest_of(std::string_view text) {
  Sha256 sha;
  sha.update(text);
  return sha.digest();
}

constexpr std::string_view kTimeline = "timeline";

std::string_view bytes_of(const Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

using Rows = std::vector<std::pair<std::string, Digest>>;  // (id, digest of the row)

// One answer as the page holds it: the text and digest of each key but the timeline, in the
// view's key order, and each timeline row's digest.
struct Pieces {
  struct Key {
    std::string_view name;
    std::string text;
    Digest digest;
  };
  std::vector<Key> keys;
  Rows rows;            // newest first, as in the timeline
  bool failed = false;  // some piece couldn't be written: the whole view is answered
};

Pieces pieces_of(const records::ProjectView& view) {
  Pieces out;
  auto add = [&](const auto& field) {
    if (field.name == kTimeline) return;
    auto text = records::to_compact_json(view.*(field.member));
    if (!text) out.failed = true;
    std::string written = text ? std::move(text).value() : std::string();
    Digest digest = digest_of(written);
    out.keys.push_back({field.name, std::move(written), digest});
  };
  std::apply([&](const auto&... fields) { (add(fields), ...); },
             records::ProjectView::describe().fields);
  out.rows.reserve(view.timeline.size());
  for (const auto& row : view.timeline) {
    auto text = records::to_compact_json(row, 2048);
    if (!text) out.failed = true;
    out.rows.emplace_back(row.id, digest_of(text ? *text : std::string()));
  }
  return out;
}

// What tells an answer apart from the next: its tag, a digest per key and the rows by id.
struct Remembered {
  std::string tag;
  std::vector<std::pair<std::string, Digest>> keys;
  Rows rows;  // by id
};

Remembered remember(const Pieces& pieces) {
  Remembered out;
  Sha256 whole;
  for (const auto& key : pieces.keys) {
    out.keys.emplace_back(std::string(key.name), key.digest);
    whole.update(key.name);
    whole.update(bytes_of(key.digest));
  }
  for (const auto& [id, digest] : pieces.rows) {
    whole.update(id);
    whole.update(bytes_of(digest));
  }
  const Digest all = whole.digest();
  out.tag = hex_encode(std::span(all.data(), 16));
  out.rows = pieces.rows;
  std::sort(out.rows.begin(), out.rows.end());
  return out;
}

// The last few answers given, newest last; a page that names another gets the whole view.
class Answers {
 public:
  // The answer tagged `tag`, if it is among the last few; `made` becomes the newest.
  std::optional<Remembered> find_and_add(std::string_view tag, Remembered made) {
    std::lock_guard lock(mutex_);
    std::optional<Remembered> found;
    for (const auto& r : kept_) {
      if (r.tag == tag) found = r;
    }
    std::erase_if(kept_, [&](const Remembered& r) { return r.tag == made.tag; });
    kept_.push_back(std::move(made));
    if (kept_.size() > kKept) kept_.pop_front();
    return found;
  }

 private:
  // A window's page and a few callers beside it.
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::deque<Remembered> kept_;
};

Answers& answers() {
  static Answers kept;
  return kept;
}

// The page puts rows back in order by their ids, so the timeline must stand newest id first.
bool newest_first(const records::ProjectView& view) {
  return std::adjacent_find(view.timeline.begin(), view.timeline.end(),
                            [](const records::SaveView& a, const records::SaveView& b) {
                              return a.id <= b.id;
                            }) == view.timeline.end();
}

// In rows sorted by id.
const Digest* find_row(const Rows& rows, const std::string& id) {
  auto it = std::lower_bound(rows.begin(), rows.end(), id,
                             [](const auto& row, const std::string& k) { return row.first < k; });
  return it != rows.end() && it->first == id ? &it->second : nullptr;
}

records::JsonValue value_of(const std::string& text) {
  auto value = records::parse_json(text);
  return value ? std::move(value).value() : records::JsonValue();
}

}  // namespace

records::ProjectChanges answer_since(records::ProjectView view, std::string_view have) {
  Pieces pieces = pieces_of(view);
  Remembered made = remember(pieces);
  records::ProjectChanges out;
  out.tag = made.tag;
  std::optional<Remembered> known = answers().find_and_add(have, std::move(made));
  if (!known || pieces.failed || !newest_first(view)) {
    out.view = std::move(view);
    return out;
  }
  out.since = known->tag;
  if (known->tag == out.tag) {
    out.unchanged = true;
    return out;
  }
  for (const auto& key : pieces.keys) {
    auto was = std::find_if(known->keys.begin(), known->keys.end(),
                            [&](const auto& k) { return k.first == key.name; });
    if (was == known->keys.end() || was->second != key.digest) {
      out.changed.emplace(std::string(key.name), value_of(key.text));
    }
  }
  for (std::size_t i = 0; i < view.timeline.size(); ++i) {
    const Digest* was = find_row(known->rows, view.timeline[i].id);
    if (!was || *was != pieces.rows[i].second) out.rows.push_back(std::move(view.timeline[i]));
  }
  std::sort(pieces.rows.begin(), pieces.rows.end());
  for (const auto& row : known->rows) {
    if (!find_row(pieces.rows, row.first)) out.gone.push_back(row.first);
  }
  return out;
}

}  // namespace dovrel::views
