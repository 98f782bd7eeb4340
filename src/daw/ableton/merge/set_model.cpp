// Parsing a set for merging and the lookups the merge uses on it.
#include <cerrno>
#include <system_error>

#include "base/utf8.h"
#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"
#include "platform/platform.h"

namespace dovrel::daw::ableton {

Result<xml::Document> parse_set_xml(std::string_view text) {
  // The quick reader takes what Live writes; anything else goes to the full one, which also
  // words the fault.
  if (auto light = xml::Document::parse_light(text)) return std::move(*light);
  auto doc = xml::Document::parse(text);
  if (!doc) return fail("can't read set: " + doc.error());
  return std::move(doc).value();
}

Result<MergeSets> read_merge_sets(MergeBase base, std::string_view target,
                                  std::string_view incoming, const SideBases& sides) {
  // Both are read on this thread: a parse made on another would leave its memory with that
  // thread's heap once it is let go of, where the merged set can't take it over.
  auto t = parse_set_xml(target);
  if (!t) return t.failure();
  auto i = parse_set_xml(incoming);
  if (!i) return i.failure();
  return MergeSets{std::move(base), std::move(t).value(), std::move(i).value(), sides};
}

Result<MergeSets> read_merge_sets(std::string_view base, std::string_view target,
                                  std::string_view incoming, const TrackKeys& keys,
                                  const SideBases& sides) {
  // Only the base's model outlives its parse, so at most two sets are ever held parsed.
  MergeBase read;
  {
    auto doc = parse_set_xml(base);
    if (!doc) return doc.failure();
    read = merge_base_of(*doc, keys, sides.target || sides.incoming);
  }
  return read_merge_sets(std::move(read), target, incoming, sides);
}

Result<std::shared_ptr<const MergeBase>> read_merge_base(std::string_view text,
                                                         const TrackKeys& keys, bool with_fit) {
  auto doc = parse_set_xml(text);
  if (!doc) return doc.failure();
  return std::make_shared<const MergeBase>(merge_base_of(*doc, keys, with_fit));
}

Result<Node> find_live_set(const xml::Document& doc) {
  Node live = doc.child_element(doc.root(), "LiveSet");
  if (live == xml::kNoNode) return fail("no LiveSet in set");
  return live;
}

Result<Node> find_tracks(const xml::Document& doc) {
  Node tracks = doc.child_element(doc.child_element(doc.root(), "LiveSet"), "Tracks");
  if (tracks == xml::kNoNode) return fail("no Tracks in set");
  return tracks;
}

std::optional<std::string> path_value(const xml::Document& doc, Node element,
                                      std::string_view path) {
  if (element == xml::kNoNode) return std::nullopt;
  Node e = doc.child_at_path(element, path);
  if (e == xml::kNoNode) return std::nullopt;
  auto v = doc.attribute_value(e, "Value");
  if (!v) return std::nullopt;
  return std::string(*v);
}

std::optional<std::string> child_value(const xml::Document& doc, Node element,
                                       std::string_view path) {
  return path_value(doc, element, path);
}

std::map<std::string, std::string> groove_pool(const xml::Document& doc) {
  std::map<std::string, std::string> pool;
  Node grooves = doc.child_at_path(doc.root(), "LiveSet/GroovePool/Grooves");
  for (Node g = doc.first_element_child(grooves); g != xml::kNoNode;
       g = doc.next_element_sibling(g)) {
    auto id = doc.attribute_value(g, "Id");
    auto name = path_value(doc, g, "Name");
    if (id && name) pool[std::string(*id)] = *name;
  }
  return pool;
}

std::optional<std::size_t> scene_count(const xml::Document& doc, Node live_set) {
  // Live 11 keeps one element per scene in Scenes; Live 8 to 10 keep their names in SceneNames.
  Node scenes = doc.child_element(live_set, "Scenes");
  if (scenes == xml::kNoNode) scenes = doc.child_element(live_set, "SceneNames");
  if (scenes == xml::kNoNode) return std::nullopt;
  std::size_t n = 0;
  for (Node s = doc.first_element_child(scenes); s != xml::kNoNode; s = doc.next_element_sibling(s))
    ++n;
  return n;
}

std::optional<std::uint64_t> read_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = std::uint64_t(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Result<std::string> read_set_text(const std::filesystem::path& path) {
  // A device or a pipe named as a set would be read without end; it is refused unread.
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::regular)
    return fail(path.string() + " isn't a set file: it's a folder, a device or a pipe.");
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return fail(path.string() + ": " + bytes.error());
  auto text = unpack_owned_set(std::move(bytes).value());
  if (!text) return fail(path.string() + ": " + text.error());
  if (auto utf8 = check_utf8(*text); !utf8) return fail(path.string() + ": " + utf8.error());
  return std::move(text).value();
}

}  // namespace dovrel::daw::ableton
