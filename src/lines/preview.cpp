// Reading a set as a save stored it, and the preview of a merge, which writes nothing.
#include <algorithm>
#include <memory>
#include <span>

#include "base/sha256.h"
#include "lines/lines.h"

namespace dovrel::lines {

const records::FileEntry* saved_set_entry(const records::Save& save, std::string_view set) {
  for (const auto& file : save.files) {
    if (file.path == set) return &file;
  }
  return nullptr;
}

Result<std::string> read_saved_set(backend::Backend& backend, const records::Save& save,
                                   std::string_view set) {
  const records::FileEntry* entry = saved_set_entry(save, set);
  if (!entry) return fail(std::string(set) + " isn't in \u201c" + save.message + "\u201d");
  // A set changed on the way would otherwise be merged as if it were that version's.
  auto bytes = backend::read_stored_file(backend, entry->hash, entry->size, entry->path);
  if (!bytes) return bytes.failure();
  return daw::ableton::read_live_set_text(*bytes);
}

namespace {

// Who made a track only decides what happens to a track the incoming side removed and the target
// kept: a plan with no such row is the same with or without the makers.
bool makers_matter(const records::SetPlan& plan) {
  for (const auto& row : plan.items) {
    if (row.incoming == records::Change::Removed &&
        (row.target == records::Change::Same || row.target == records::Change::Weak)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<records::LinePlan> merge_preview(const records::Settings& settings, std::string_view project,
                                        std::string_view from, std::string_view into) {
  // The tracks are read only when a plan needs their makers.
  MergeSource source(settings, project, false);
  return merge_preview(source, settings, project, from, into);
}

// The walk over every save's tracks that says who made them is the dearest part of a preview and
// most suggestions remove nothing, so it is asked for only once a plan shows it can matter.
Result<records::LinePlan> merge_preview(MergeSource& source, const records::Settings& settings,
                                        std::string_view project, std::string_view from,
                                        std::string_view into) {
  auto context = check_merge(source, settings, project, from, into, false);
  if (!context) return context.failure();
  bool with_makers = into != kMain;
  records::LinePlan preview;
  preview.base = context->base.id;
  for (const std::string& set : sets_to_merge(*context)) {
    auto base = source.shared_set(context->base, set);
    if (!base) return base.failure();
    auto target = source.shared_set(context->target, set);
    if (!target) return target.failure();
    auto incoming = read_saved_set(*context->backend, context->incoming, set);
    if (!incoming) return incoming.failure();
    auto sides = read_side_bases(*context, set, [&](const records::Save& save, std::string_view s) {
      return source.shared_set(save, s);
    });
    if (!sides) return sides.failure();
    auto plan =
        daw::ableton::plan_merge(*base, *target, *incoming, merge_keys(*context, set), *sides);
    if (!plan) return plan.failure();
    if (!with_makers && makers_matter(*plan)) {
      with_makers = true;
      context->makers = source.makers(context->target.id);
      plan = daw::ableton::plan_merge(*base, *target, *incoming, merge_keys(*context, set), *sides);
      if (!plan) return plan.failure();
    }
    preview.sets.emplace(set, std::move(plan).value());
  }
  preview.notes = merge_notes(*context, {}, {}).notes;
  return preview;
}

}  // namespace dovrel::lines
