// The page's named commands. The window's bridge (and any test) hands each call, a command name,
// its JSON arguments and a one-use reply, to Dispatcher::invoke_handler. Every command is one row
// of the table: its name, the keys of its arguments, its lock pattern on App and its body. The
// argument kinds are the types of the body's parameters, so adding a command is one row and one
// function.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.h"
#include "base/boundary.h"
#include "base/result.h"
#include "operations/operations.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/json_value.h"
#include "records/settings.h"

namespace dovrel::commands {

// ---- the call and its answer

// A payload the page sent as raw bytes instead of JSON.
struct RawBytes {
  std::string bytes;
};
// A body's answer already written as compact JSON: for a body whose answer takes one of two forms.
struct JsonText {
  std::string text;
};
// Normally a JSON object whose keys are the camelCase argument names.
using Payload = std::variant<records::JsonValue, RawBytes>;

struct Answer {
  enum class Kind { Json, Bytes, Rejection };
  Kind kind = Kind::Json;
  // Compact JSON text, the raw bytes, or the rejection's sentence (the bridge sends it to the
  // page as a JSON string).
  std::string body;

  static Answer json(std::string text) { return {Kind::Json, std::move(text)}; }
  static Answer bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
  static Answer rejection(std::string sentence) { return {Kind::Rejection, std::move(sentence)}; }
  bool operator==(const Answer&) const = default;
};

// The one-use answer channel: every call gets exactly one answer through it, possibly from a
// worker thread.
using Reply = std::function<void(Answer)>;

// The answer to a call whose body failed in a way it could not put into words (it threw), and to
// a call that could not be started.
using ::dovrel::kInternalFailure;

// ---- what the desktop offers the bodies

// The window's shell implements the pickers, showing them on the window's thread while the
// calling worker waits; tests script them.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The chosen folder, or none when the user cancelled. Start in `start` when it is given.
  virtual std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start) = 0;
  // Existing files, several allowed, under one named filter of extensions ("WAV": wav, wave);
  // none when the user cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> pick_files(
      std::string_view filter_name, const std::vector<std::string>& extensions) = 0;
  // Opens a path or an address in the program the system associates with it; by default through
  // the platform, which starts the opener with an argument list, never through a shell.
  virtual Status open(std::string_view path_or_url);
};

// What a body is handed besides its settings and arguments.
class Frame {
 public:
  explicit Frame(Desktop& desktop) : desktop_(desktop) {}

  // The pickers wait for the user, so they are refused (a broken invariant, thrown) while this
  // thread holds App: every other command would wait for the user too.
  std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start);
  std::optional<std::vector<std::filesystem::path>> pick_files(
      std::string_view filter_name, const std::vector<std::string>& extensions);
  Status open(std::string_view path_or_url);

 private:
  Desktop& desktop_;
};

// ---- lock patterns on App, and the leading parameters each gives the body

enum class Lock {
  Holds,             // W: locked for the whole body       (Frame&, Settings& live, args...)
  HoldsCopy,         // locked while the body reads a copy (Frame&, const Settings& copy, args...)
  Copies,            // C: locked only to copy             (Frame&, Settings& copy, args...)
  CopiesWritesBack,  // C+W: the body locks App again to store what it changed
                     //                                    (Frame&, Settings& copy, App&, args...)
  None,              // no App                             (Frame&, args...)
};

// ---- argument readers

// "invalid args `{key}` for command `{cmd}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
// "command {cmd} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {cmd} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The argument's value, or null when the payload is not an object or lacks the key.
const records::JsonValue* find_argument(const records::JsonValue& payload, std::string_view key);
// A path is text, but its type failure names it as such.
Result<std::filesystem::path, std::string> read_path(const records::JsonValue& value);
}  // namespace detail

// Reads one argument by key as the kind T: text (std::string), optional text, true/false (bool),
// path (std::filesystem::path), whole numbers, lists, maps and records. Optional kinds are none
// when the key is absent or null. The failure is the whole sentence the call is rejected with.
template <class T>
Result<T> read_argument(const Payload& payload, std::string_view command, std::string_view key) {
  const auto* json = std::get_if<records::JsonValue>(&payload);
  if (!json) return fail(invalid_args(key, command, bytes_payload(command, key)));
  const records::JsonValue* value = detail::find_argument(*json, key);
  if (!value) {
    if constexpr (detail::IsOptional<T>::value)
      return T{};
    else
      return fail(invalid_args(key, command, missing_key(command, key)));
  }
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    auto path = detail::read_path(*value);
    if (!path) return fail(invalid_args(key, command, path.error()));
    return std::move(path).value();
  } else {
    auto read = records::from_json_value<T>(*value);
    if (!read) return fail(invalid_args(key, command, read.error().message));
    return std::move(read).value();
  }
}

// ---- answers

// A body's result as the answer: null for nothing, compact JSON for a value (or JsonText as it
// is), the bytes for RawBytes, the sentence unchanged for a failure.
template <class T>
Answer encode_answer(Result<T> result) {
  if (!result) return Answer::rejection(std::move(result).error());
  if constexpr (std::is_void_v<T>) {
    return Answer::json("null");
  } else if constexpr (std::is_same_v<T, RawBytes>) {
    return Answer::bytes(std::move(result->bytes));
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return Answer::json(std::move(result->text));
  } else {
    auto text = records::to_compact_json(*result);
    if (!text) return Answer::rejection("JSON error: " + text.error().message);
    return Answer::json(std::move(text).value());
  }
}

// ---- the table

// Everything a running row needs from the dispatcher.
struct Context {
  std::string_view command;
  const Payload& payload;
  app::App& app;
  Desktop& desktop;
};

struct Row {
  std::string_view name;
  Lock lock = Lock::None;
  // Answered on the caller's thread before invoke_handler returns (copy_progress): no App, no
  // arguments, nothing that blocks.
  bool at_once = false;
  std::vector<std::string_view> keys;  // in the order of the body's parameters
  Answer (*run)(const Row& row, const Context& context) = nullptr;
  // What the command does to the project its "name" (or "project") argument names: its turn,
  // when it publishes, whether the project must exist. Every row of command_table has one, the
  // same row the command line's word for it reads; a row without one does none of these.
  const operations::Operation* operation = nullptr;
};

using Table = std::vector<Row>;

// The page's commands whose bodies exist.
const Table& command_table();

namespace detail {

template <class F>
struct BodyType;
template <class R, class... P>
struct BodyType<R (*)(P...)> {
  using Params = std::tuple<std::remove_cvref_t<P>...>;
};

// The argument naming the project: a leading "name" or "project"; none without one.
std::optional<std::string> project_argument(const Row& row, const Context& c);
// The turn on the project the row changes, held until the call ends; none for a row that
// changes no project.
std::optional<platform::FolderLock> turn_on_project(const Row& row,
                                                    const std::optional<std::string>& project);
// Like a command-line run that names a project: a write into its folder that was cut short is
// settled before the command reads the folder.
Status prepare_project(const Row& row, const Context& c, const std::optional<std::string>& project);
// Publishes into the project once a row whose operation publishes after it succeeded.
void publish_after(const Row& row, const Context& c, const std::optional<std::string>& project);

constexpr std::size_t leading_parameters(Lock lock) {
  switch (lock) {
    case Lock::Holds:
    case Lock::HoldsCopy:
    case Lock::Copies:
      return 2;
    case Lock::CopiesWritesBack:
      return 3;
    case Lock::None:
      return 1;
  }
  return 0;
}

template <std::size_t Skip, class Tuple, class Index>
struct DropFront;
template <std::size_t Skip, class Tuple, std::size_t... I>
struct DropFront<Skip, Tuple, std::index_sequence<I...>> {
  using type = std::tuple<std::tuple_element_t<Skip + I, Tuple>...>;
};

template <Lock L, auto Body>
struct RowTraits {
  using Params = typename BodyType<decltype(Body)>::Params;
  static constexpr std::size_t skip = leading_parameters(L);
  static_assert(std::tuple_size_v<Params> >= skip, "the body lacks its lock pattern's parameters");
  using Args = typename DropFront<skip, Params,
                                  std::make_index_sequence<std::tuple_size_v<Params> - skip>>::type;
  static constexpr std::size_t arity = std::tuple_size_v<Args>;
};

// Reads the arguments in parameter order; the first failure stops the reading.
template <class Args, std::size_t... I>
Result<Args> read_arguments(const Context& c, const std::vector<std::string_view>& keys,
                            std::index_sequence<I...>) {
  Args values;
  std::string failure;
  auto read_one = [&](auto& slot, std::string_view key) {
    auto r = read_argument<std::remove_reference_t<decltype(slot)>>(c.payload, c.command, key);
    if (!r) {
      failure = r.error();
      return false;
    }
    slot = std::move(r).value();
    return true;
  };
  (void)read_one;  // a command without arguments reads none
  if ((read_one(std::get<I>(values), keys[I]) && ...)) return values;
  return fail(std::move(failure));
}

template <Lock L, auto Body>
Answer run_row(const Row& row, const Context& c) {
  using Traits = RowTraits<L, Body>;
  auto args =
      read_arguments<typename Traits::Args>(c, row.keys, std::make_index_sequence<Traits::arity>{});
  if (!args) return Answer::rejection(std::move(args).error());
  // Like a command-line run: the project's turn first, then the settings as they are now.
  const std::optional<std::string> project = project_argument(row, c);
  const auto turn = turn_on_project(row, project);
  if (Status ready = prepare_project(row, c, project); !ready) {
    return Answer::rejection(std::move(ready).error());
  }
  Frame frame(c.desktop);
  auto call = [&](auto&&... leading) {
    return std::apply([&](auto&... a) { return Body(leading..., a...); }, *args);
  };
  // The lock is released before the answer is encoded.
  auto result = [&] {
    if constexpr (L == Lock::Holds) {
      auto live = c.app.lock_current();
      return call(frame, live.settings());
    } else if constexpr (L == Lock::HoldsCopy) {
      auto live = c.app.lock_current();
      const records::Settings copy = live.settings();
      return call(frame, copy);
    } else if constexpr (L == Lock::Copies) {
      records::Settings copy = c.app.copy_current_settings();
      return call(frame, copy);
    } else if constexpr (L == Lock::CopiesWritesBack) {
      records::Settings copy = c.app.copy_current_settings();
      return call(frame, copy, c.app);
    } else {
      return call(frame);
    }
  }();
  if (result) publish_after(row, c, project);
  return encode_answer(std::move(result));
}

template <auto Body>
Answer run_at_once(const Row&, const Context&) {
  return encode_answer(Body());
}

}  // namespace detail

// A row: `command<Lock::Copies, &open_set>("open_set", {"name", "set"})`, one key per argument
// parameter of the body, in order.
template <Lock L, auto Body, std::size_t N>
Row command(std::string_view name, const std::string_view (&keys)[N]) {
  static_assert(detail::RowTraits<L, Body>::arity == N, "one key per argument");
  return Row{
      name, L, false, std::vector<std::string_view>(keys, keys + N), &detail::run_row<L, Body>, {}};
}
template <Lock L, auto Body>
Row command(std::string_view name) {
  static_assert(detail::RowTraits<L, Body>::arity == 0, "one key per argument");
  return Row{name, L, false, {}, &detail::run_row<L, Body>, {}};
}
// A row answered on the caller's thread; its body takes nothing.
template <auto Body>
Row at_once(std::string_view name) {
  return Row{name, Lock::None, true, {}, &detail::run_at_once<Body>, {}};
}
// The rows of command_table: named by their operation, `command<Lock::Holds, &save>(
// operations::operation("save"), {"name", ...})`.
template <Lock L, auto Body, std::size_t N>
Row command(const operations::Operation& op, const std::string_view (&keys)[N]) {
  Row row = command<L, Body>(op.name, keys);
  row.operation = &op;
  return row;
}
template <Lock L, auto Body>
Row command(const operations::Operation& op) {
  Row row = command<L, Body>(op.name);
  row.operation = &op;
  return row;
}
template <auto Body>
Row at_once(const operations::Operation& op) {
  Row row = at_once<Body>(op.name);
  row.operation = &op;
  return row;
}

// ---- the dispatcher

class WorkerPool;

class Dispatcher {
 public:
  // `table` is the command table; tests add rows of their own.
  Dispatcher(app::App& app, Desktop& desktop, Table table = command_table());
  // Waits for the commands still running to answer.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Takes one call and reports whether its name is a command. An unknown name is rejected with
  // "Command {} not found"; a row answered at once has answered before this returns; every other
  // command runs as a task on a worker and answers from there. Either way `reply` is called
  // exactly once.
  bool invoke_handler(std::string_view name, Payload payload, Reply reply);

 private:
  const Row* find(std::string_view name) const;

  app::App& app_;
  Desktop& desktop_;
  Table table_;  // by name
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace dovrel::commands
