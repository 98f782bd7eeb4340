// The bodies of the command table's rows, grouped by file. Each takes the leading parameters of
// its row's lock pattern (see commands.h), then its arguments in the order of the row's keys.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/commands.h"
#include "records/copy_progress.h"
#include "records/project_view.h"
#include "records/settings.h"
#include "store/versions.h"

namespace dovrel::commands {

// folders.cpp: pickers and showing things of this computer's disk
Result<std::optional<std::filesystem::path>> pick_folder(Frame& frame,
                                                         std::optional<std::string> near);
Status reveal(Frame& frame, records::Settings& settings, std::string name);
Status reveal_store(Frame& frame, records::Settings& settings);
Status open_set(Frame& frame, records::Settings& settings, std::string name, std::string set);
Status reveal_file(Frame& frame, records::Settings& settings, std::filesystem::path path);

// versions.cpp: the store's versions and turns
Result<std::optional<records::CopyProgress>> copy_progress();  // answered at once
Status restore(Frame& frame, records::Settings& live, std::string name, std::string id,
               bool discard);
Status resolve(Frame& frame, records::Settings& live, std::string name, std::string keep);
Status keep_removal(Frame& frame, records::Settings& live, std::string name);
Status relink(Frame& frame, records::Settings& live, std::string name, std::string path);
Result<records::Comparison> compare(Frame& frame, records::Settings& settings, std::string name,
                                    std::string a, std::string b);
Result<store::SaveSets> save_sets(Frame& frame, records::Settings& settings, std::string project,
                                  std::string id);
Status hand_back(Frame& frame, records::Settings& settings, std::string name);

// paths.cpp: the page's paths are outside input
// folder/rel when rel is a safe relative path and no part of it on disk is a link; the failure
// is `refusal`.
Result<std::filesystem::path> path_in_folder(const std::filesystem::path& folder,
                                             std::string_view rel, std::string_view refusal);
// The start folder of a picker asked to open near `near`: near itself, else its nearest
// ancestor that exists as a folder (a link to a folder counts); none when there is none.
std::optional<std::filesystem::path> nearest_folder(const std::filesystem::path& near);

}  // namespace dovrel::commands
