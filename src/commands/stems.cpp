// The stems commands: the stems view, the contract, bouncing, touched parts and receiving.
#include "stems/stems.h"

#include <system_error>

#include "commands/bodies.h"

namespace dovrel::commands {

namespace fs = std::filesystem;

Result<records::StemsView> stems(Frame&, records::Settings& settings, std::string name) {
  return stems::build_stems_view(settings, name);
}

Result<records::ContractVersion> stems_set_contract(Frame&, records::Settings& settings,
                                                    std::string name, records::Contract contract) {
  return stems::set_contract(settings, name, std::move(contract));
}

// An empty optional is a success here: it says no files came back from the picker, so nothing was
// recorded. Failures come only from record_bounces.
Result<std::optional<std::vector<records::BounceCheck>>> stems_bounce(
    Frame& frame, records::Settings& settings, std::string name, std::optional<std::string> part) {
  auto picked = frame.pick_files("WAV", {"wav", "wave"});
  if (!picked) return std::optional<std::vector<records::BounceCheck>>();
  auto checks = stems::record_bounces(settings, name, *picked, part);
  if (!checks) return checks.failure();
  return std::optional(std::move(*checks));
}

// What touch_parts returns on success is dropped; the caller learns only whether it worked.
Status stems_touch(Frame&, records::Settings& settings, std::string name,
                   std::vector<std::string> parts) {
  auto touched = stems::touch_parts(settings, name, parts);
  if (!touched) return touched.failure();
  return {};
}

// With pick set the user chooses the target folder, otherwise the project's own place is used. A
// picker that returns nothing gives an empty success, while a missing project place is a failure
// with a sentence to show.
Result<std::optional<records::ReceiveReport>> stems_receive(Frame& frame,
                                                            records::Settings& settings,
                                                            std::string name, bool pick) {
  std::optional<fs::path> target;
  if (pick) {
    std::optional<fs::path> start = stems::find_receive_target(settings, name);
    std::error_code ec;
    // The start folder is only a hint for the picker, so one that is gone or can't be read is
    // dropped rather than refused.
    if (start && !fs::is_directory(*start, ec)) start.reset();
    target = frame.pick_folder(start);
    if (!target) return std::optional<records::ReceiveReport>();
  } else {
    target = stems::find_project_place(settings, name);
    if (!target)
      return fail("This project isn't on this computer yet. Get a copy first, or pick a folder.");
  }
  auto report = stems::receive_stems(settings, name, *target);
  if (!report) return report.failure();
  return std::optional(std::move(*report));
}

// Only "package" leads to the folder of the latest contract's package; any other value of what
// opens the received stems.
Status stems_open(Frame& frame, records::Settings& settings, std::string name, std::string what) {
  auto folder = stems::find_receive_target(settings, name);
  if (!folder) return fail("Nothing received on this computer yet.");
  fs::path path = *folder / std::string(stems::kReceivedStems);
  if (what == "package") {
    auto latest = stems::load_latest_contract(settings, name);
    if (!latest) return fail(std::string(stems::kNoContract));
    path = stems::make_package_path(latest->contract, *folder);
  }
  std::error_code ec;
  // Checked separately because fs::absolute succeeds for paths that don't exist. The error_code
  // overload keeps a failed lookup from throwing.
  if (!fs::exists(fs::status(path, ec))) return fail("Nothing received there yet.");
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail("Nothing received there yet.");
  return frame.open(absolute.string());
}

}  // namespace dovrel::commands
