// Reading a set as a save stored it, and the preview of a merge, which writes nothing.
#include "base/sha256.h"
#include "lines/lines.h"

namespace dovrel::lines {

Result<std::string> read_saved_set(backend::Backend& backend, const records::Save& save,
                                   std::string_view set) {
  const records::FileEntry* entry = nullptr;
  for (const auto& file : save.files) {
    if (file.path == set) {
      entry = &file;
      break;
    }
  }
  if (!entry) return fail(std::string(set) + " isn't in \u201c" + save.message + "\u201d");
  auto reader = backend.open_file(entry->hash);
  if (!reader) return reader.failure();
  std::string bytes;
  if (entry->size <= (std::uint64_t(1) << 32)) bytes.reserve(entry->size);
  std::vector<char> buffer(kChunkSize);
  Sha256 sha;
  for (;;) {
    auto n = (*reader)->read(buffer);
    if (!n) return n.failure();
    if (*n == 0) break;
    sha.update(std::string_view(buffer.data(), *n));
    bytes.append(buffer.data(), *n);
  }
  // A set changed on the way would otherwise be merged as if it were that version's.
  if (bytes.size() != entry->size || sha.hex_digest() != entry->hash) {
    return fail(entry->path +
                " in the exchange place is damaged or not complete yet. Try again once it has "
                "finished syncing.");
  }
  return daw::ableton::read_live_set_text(bytes);
}

Result<records::LinePlan> merge_preview(const records::Settings& settings, std::string_view project,
                                        std::string_view from, std::string_view into) {
  auto context = check_merge(settings, project, from, into);
  if (!context) return context.failure();
  records::LinePlan preview;
  preview.base = context->base.id;
  for (const std::string& set : sets_to_merge(*context)) {
    auto base = read_saved_set(*context->backend, context->base, set);
    if (!base) return base.failure();
    auto target = read_saved_set(*context->backend, context->target, set);
    if (!target) return target.failure();
    auto incoming = read_saved_set(*context->backend, context->incoming, set);
    if (!incoming) return incoming.failure();
    auto plan = daw::ableton::plan_merge(*base, *target, *incoming, merge_keys(*context, set));
    if (!plan) return plan.failure();
    preview.sets.emplace(set, std::move(plan).value());
  }
  preview.notes = merge_notes(*context, {}, {}).notes;
  return preview;
}

}  // namespace dovrel::lines
