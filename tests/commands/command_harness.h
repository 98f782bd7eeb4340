// Calling the dispatcher the way the window's bridge does, with a desktop whose pickers and
// opener are scripted, and waiting for the one answer without timing anything.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "records/json.h"
#include "support/temp_dir.h"

namespace dovrel::commands {

// Failures show which kind of answer came, and its text.
inline void PrintTo(const Answer& a, std::ostream* os) {
  static constexpr const char* kinds[] = {"json", "bytes", "rejection"};
  *os << kinds[static_cast<int>(a.kind)] << " " << a.body;
}

}  // namespace dovrel::commands

namespace dovrel::commands::testing {

namespace fs = std::filesystem;

class ScriptedDesktop : public Desktop {
 public:
  std::optional<fs::path> pick_folder(const std::optional<fs::path>& start) override {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_starts.push_back(start);
    return chosen_folder;
  }
  std::optional<std::vector<fs::path>> pick_files(std::string_view,
                                                  const std::vector<std::string>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++file_pickers;
    return std::nullopt;
  }
  Status open(std::string_view path_or_url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened.emplace_back(path_or_url);
    if (open_failure) return fail(*open_failure);
    return {};
  }

  // The script, set before the calls; what happened, read once the answer has come.
  std::optional<fs::path> chosen_folder;
  std::optional<std::string> open_failure;
  std::vector<std::optional<fs::path>> folder_starts;
  std::vector<std::string> opened;
  int file_pickers = 0;

 private:
  std::mutex mutex_;
};

inline Payload json(std::string_view text) {
  return records::parse_json(text).value();
}

// Starts a call; the future holds its answer once it has come.
inline std::future<Answer> start(Dispatcher& d, std::string_view name, Payload payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  d.invoke_handler(name, std::move(payload), [promise](Answer a) { promise->set_value(a); });
  return answer;
}

inline Answer call(Dispatcher& d, std::string_view name, Payload payload = json("{}")) {
  return start(d, name, std::move(payload)).get();
}

inline Answer json_answer(std::string text) {
  return Answer::json(std::move(text));
}
inline Answer rejected(std::string sentence) {
  return Answer::rejection(std::move(sentence));
}

using dovrel::testing::TempDir;

}  // namespace dovrel::commands::testing
