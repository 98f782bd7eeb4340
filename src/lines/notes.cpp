// The file-by-file layer of a merge: every file but the sets that go through the three-way merge
// is decided on its own, and what was decided against one side is told in a note.
#include <algorithm>

#include "ids/ids.h"
#include "lines/lines.h"
#include "xml/xml.h"

namespace dovrel::lines {
namespace {

using Index = std::map<std::string_view, const records::FileEntry*>;

Index by_path(const records::Save& save) {
  Index index;
  for (const auto& file : save.files) index.emplace(file.path, &file);
  return index;
}

const records::FileEntry* at(const Index& index, std::string_view path) {
  auto it = index.find(path);
  return it == index.end() ? nullptr : it->second;
}

std::string both_sides(std::string_view path, bool both_have_it) {
  return std::string(path) + ": both sides " +
         (both_have_it ? "made it new" : "changed or removed it") + "; kept this side's.";
}

// Whatever a user name holds, in a file name it may only hold letters, digits and "-".
std::string file_safe_user(std::string_view user) {
  std::string safe = ids::slug(user);
  return safe.empty() ? std::string("someone") : safe;
}

}  // namespace

std::string copy_name(std::string_view path, std::string_view user,
                      const std::set<std::string_view>& taken) {
  // The extension comes from the file's own name, and a name without one gets no trailing dot
  // (a name Windows can't hold).
  const std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && slash != std::string_view::npos && dot < slash) {
    dot = std::string_view::npos;
  }
  const std::string stem(path.substr(0, dot));
  const std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot));
  const std::string who = file_safe_user(user);
  for (int n = 1;; ++n) {
    std::string candidate =
        stem + " (from " + who + (n == 1 ? "" : " " + std::to_string(n)) + ")" + ext;
    if (!taken.contains(candidate)) return candidate;
  }
}

// Live 11 and later name a sample by its whole relative path; Live 9 and 10 by its folders one
// element each and its file name in a Name element, which is looked for alone: keeping a file
// the set may not use costs less than losing one it does.
bool set_uses_file(const std::vector<std::string>& merged_texts, std::string_view path) {
  const std::string whole = "Value=\"" + xml::escape_xml(path) + "\"";
  const std::size_t slash = path.rfind('/');
  const std::string_view file_name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string named = "<Name Value=\"" + xml::escape_xml(file_name) + "\"";
  for (const auto& text : merged_texts) {
    if (text.find(whole) != std::string::npos || text.find(named) != std::string::npos) return true;
  }
  return false;
}

MergedFiles merge_notes(const MergeContext& context,
                        const std::map<std::string, std::string>& copy_names,
                        const std::vector<std::string>& merged_texts) {
  const Index target = by_path(context.target), incoming = by_path(context.incoming),
              base = by_path(context.base);
  const std::vector<std::string> merge_list = sets_to_merge(context);
  const std::set<std::string_view> merged(merge_list.begin(), merge_list.end());
  std::set<std::string_view> paths;
  for (const auto& [path, entry] : target) paths.insert(path);
  for (const auto& [path, entry] : incoming) paths.insert(path);
  const std::string& user = context.incoming.user;

  MergedFiles out;
  for (std::string_view path : paths) {
    if (merged.contains(path)) continue;
    const records::FileEntry* t = at(target, path);
    const records::FileEntry* i = at(incoming, path);
    const records::FileEntry* b = at(base, path);
    const bool is_set = daw::is_set_path(path);
    if (!t) {
      // Added by the incoming side alone comes in; a removal by this side stands.
      if (!b) {
        out.files.push_back(*i);
      } else if (i->hash != b->hash && is_set) {
        out.notes.push_back(both_sides(path, false));
      }
      continue;
    }
    if (i && i->hash == t->hash) {
      out.files.push_back(*t);
    } else if (!i) {
      if (!b) {
        out.files.push_back(*t);
      } else if (t->hash == b->hash) {
        if (set_uses_file(merged_texts, path)) {
          out.files.push_back(*t);
          out.notes.push_back(user + " removed " + std::string(path) +
                              ", but the merged set still uses it: kept.");
        }
      } else {
        out.files.push_back(*t);
        if (is_set) out.notes.push_back(both_sides(path, false));
      }
    } else if (b && i->hash == b->hash) {
      out.files.push_back(*t);
    } else if (b && t->hash == b->hash) {
      out.files.push_back(*i);
    } else if (is_set) {
      out.files.push_back(*t);
      out.notes.push_back(both_sides(path, true));
    } else {
      std::string theirs;
      if (auto copy = copy_names.find(std::string(path)); copy != copy_names.end()) {
        out.files.push_back(records::FileEntry{copy->second, i->hash, i->size});
        theirs = ", and " + user + "'s as " + copy->second;
      }
      out.files.push_back(*t);
      out.notes.push_back(std::string(path) + " changed on both sides; kept this side's" + theirs +
                          ".");
    }
  }
  return out;
}

}  // namespace dovrel::lines
