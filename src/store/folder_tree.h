// The listing of a whole folder tree, made on several threads, for a walk that then goes through
// it in the order of a walk on one thread. Internal to the module.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace dovrel::store {

// One folder as OpenFolder::list gives it, with the listings of its sub-folders.
struct FolderTree {
  struct Sub {
    std::size_t entry = 0;       // the sub-folder's place in entries
    std::error_code open_error;  // it couldn't be opened; then it has no tree
    std::unique_ptr<FolderTree> tree;
  };
  std::vector<platform::FolderEntry> entries;
  std::error_code error;    // the listing ended at a failure, after the entries before it
  std::string failed_name;  // the entry that couldn't be examined, if any
  std::vector<Sub> subs;    // the entries that are folders, in the order of entries
};

struct ListedTree {
  std::error_code open_error;  // the folder itself couldn't be opened
  FolderTree root;
};

// Lists the folder and every sub-folder (never through a link) on up to `threads` threads;
// `wanted` is asked about each entry by its "/"-separated path relative to the folder, from any
// of them. Every folder is listed, even the ones a walk on one thread would stop before; what
// each holds is what such a walk would have found.
ListedTree list_tree(const std::filesystem::path& folder, std::size_t threads,
                     const std::function<bool(std::string_view rel)>& wanted);

}  // namespace dovrel::store
