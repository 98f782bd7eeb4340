// Listing a folder tree on several threads: each folder is one piece of work, taken newest first,
// so that only the folders whose sub-folders are still waiting stay open. A thread is started only
// for a folder that waits with no thread free to take it.
#include "store/folder_tree.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/parallel.h"

namespace dovrel::store {
namespace {

// A folder to list: opened from its parent, which stays open while a piece needs it.
struct Piece {
  std::shared_ptr<const platform::OpenFolder> parent;
  const std::string* name = nullptr;
  std::string rel;  // the folder's relative path and a "/"
  FolderTree::Sub* sub = nullptr;
};

class Lister {
 public:
  Lister(const std::function<bool(std::string_view rel)>& wanted, std::size_t helpers)
      : wanted_(wanted), helpers_left_(helpers) {}

  // Lists an open folder into tree and hands out its sub-folders as pieces.
  void list(std::shared_ptr<const platform::OpenFolder> dir, const std::string& prefix,
            FolderTree& tree) {
    std::string rel = prefix;
    tree.error = dir->list(
        [&](std::string_view name) {
          rel.resize(prefix.size());
          rel += name;
          return wanted_(rel);
        },
        tree.entries, tree.failed_name);
    for (std::size_t i = 0; i < tree.entries.size(); ++i) {
      if (tree.entries[i].kind == platform::EntryKind::Folder) tree.subs.push_back({i, {}, {}});
    }
    std::size_t start = 0;
    {
      std::lock_guard lock(mutex_);
      for (FolderTree::Sub& sub : tree.subs) {
        const std::string& name = tree.entries[sub.entry].name;
        waiting_.push_back({dir, &name, prefix + name + "/", &sub});
      }
      if (!tree.subs.empty()) more_.notify_all();
      // This thread is free again once it has listed, so it takes one of them itself.
      if (waiting_.size() > free_ + 1) {
        start = std::min(waiting_.size() - free_ - 1, helpers_left_);
      }
      helpers_left_ -= start;
      free_ += start;  // each counts as free until it takes a piece
    }
    while (start > 0 && helpers_.start([this] { work(); })) --start;
    if (start > 0) {
      // No more threads (or memory for them): the ones there are list the rest.
      std::lock_guard lock(mutex_);
      free_ -= start;
      helpers_left_ = 0;
    }
  }

  // Takes pieces until none is waiting and none is being listed (which could hand out more), on
  // the caller's thread, then waits for the threads it started.
  void work_and_wait() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    work();
    helpers_.wait();
  }

  void rethrow() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Takes pieces until none is waiting and none is being listed; counted free on entry.
  void work() {
    for (;;) {
      std::optional<Piece> piece;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return !waiting_.empty() || busy_ == 0; });
        --free_;
        if (waiting_.empty()) return;
        piece = std::move(waiting_.back());
        waiting_.pop_back();
        ++busy_;
      }
      take(*piece);
      std::lock_guard lock(mutex_);
      ++free_;
      if (--busy_ == 0 && waiting_.empty()) more_.notify_all();
    }
  }

  void take(Piece& piece) {
    try {
      auto opened = piece.parent->open_folder(*piece.name);
      piece.parent.reset();
      if (!opened) {
        piece.sub->open_error = opened.error();
        return;
      }
      piece.sub->tree = std::make_unique<FolderTree>();
      list(std::make_shared<const platform::OpenFolder>(std::move(*opened)), piece.rel,
           *piece.sub->tree);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  const std::function<bool(std::string_view rel)>& wanted_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<Piece> waiting_;
  std::size_t busy_ = 0;
  std::size_t free_ = 0;  // threads in work() not listing a piece
  std::size_t helpers_left_;
  std::exception_ptr failure_;
  ThreadGroup helpers_;  // last, so that its threads have ended before the rest goes
};

}  // namespace

ListedTree list_tree(const std::filesystem::path& folder, std::size_t threads,
                     const std::function<bool(std::string_view rel)>& wanted) {
  ListedTree listed;
  auto root = platform::OpenFolder::open(folder);
  if (!root) {
    listed.open_error = root.error();
    return listed;
  }
  // The caller lists too, so it counts among the threads.
  Lister lister(wanted, threads > 1 ? threads - 1 : 0);
  lister.list(std::make_shared<const platform::OpenFolder>(std::move(*root)), "", listed.root);
  lister.work_and_wait();
  lister.rethrow();
  return listed;
}

}  // namespace dovrel::store
