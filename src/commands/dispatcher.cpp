#include <algorithm>
#include <cassert>
#include <iostream>
#include <string>
#include <utility>

#include "base/text.h"
#include "commands/commands.h"
#include "commands/worker_pool.h"
#include "views/views.h"

namespace dovrel::commands {
namespace {

void send(const Reply& reply, Answer answer) {
  try {
    reply(std::move(answer));
  } catch (...) {
    // A channel that fails has nobody left to tell.
  }
}

// Runs a row and answers once. Nothing a body throws gets past here: the call is answered with
// our sentence, and App, released while the exception unwound, stays usable.
void run_and_answer(const Row& row, const Context& context, const Reply& reply) {
  Answer answer;
  try {
    answer = row.run(row, context);
  } catch (...) {
    answer = Answer::rejection(std::string(kInternalFailure));
  }
  send(reply, std::move(answer));
}

}  // namespace

namespace detail {

std::optional<std::string> project_argument(const Row& row, const Context& c) {
  if (row.keys.empty() || (row.keys[0] != "name" && row.keys[0] != "project")) return std::nullopt;
  auto project = read_argument<std::string>(c.payload, c.command, row.keys[0]);
  if (!project) return std::nullopt;
  return std::move(project).value();
}

std::optional<platform::FolderLock> turn_on_project(const Row& row,
                                                    const std::optional<std::string>& project) {
  if (!row.operation || row.operation->turn != operations::Turn::OnProject || !project) {
    return std::nullopt;
  }
  return app::wait_for_turn(*project);
}

Status prepare_project(const Row& row, const Context& c,
                       const std::optional<std::string>& project) {
  if (!project) return {};
  records::Settings settings = c.app.copy_current_settings();
  // A name the page didn't list (a stale page, a mistyped link) must not make a project in the
  // shared folder by writing into it.
  if (row.operation && row.operation->project == operations::Project::Existing) {
    if (Status found = views::require_project(settings, *project); !found) return found;
  }
  app::settle_before_command(settings, *project, std::cerr);
  return {};
}

void publish_after(const Row& row, const Context& c, const std::optional<std::string>& project) {
  if (!row.operation || row.operation->publish != operations::Publish::After || !project) return;
  // A new project's name is stored trimmed.
  views::publish_machine(c.app.copy_current_settings(), trim_white_space(*project));
}

}  // namespace detail

Dispatcher::Dispatcher(app::App& app, Desktop& desktop, Table table)
    : app_(app),
      desktop_(desktop),
      table_(std::move(table)),
      pool_(std::make_unique<WorkerPool>()) {
  std::sort(table_.begin(), table_.end(),
            [](const Row& a, const Row& b) { return a.name < b.name; });
  assert(std::adjacent_find(table_.begin(), table_.end(), [](const Row& a, const Row& b) {
           return a.name == b.name;
         }) == table_.end());
}

// The pool goes first: its workers still use the table, App and the desktop.
Dispatcher::~Dispatcher() {
  pool_.reset();
}

const Row* Dispatcher::find(std::string_view name) const {
  auto it = std::lower_bound(table_.begin(), table_.end(), name,
                             [](const Row& row, std::string_view n) { return row.name < n; });
  return it != table_.end() && it->name == name ? &*it : nullptr;
}

bool Dispatcher::invoke_handler(std::string_view name, Payload payload, Reply reply) {
  const Row* row = find(name);
  if (!row) {
    send(reply, Answer::rejection("Command " + std::string(name) + " not found"));
    return false;
  }
  if (row->at_once) {
    run_and_answer(*row, Context{row->name, payload, app_, desktop_}, reply);
    return true;
  }
  auto task = [this, row, payload = std::move(payload), reply] {
    run_and_answer(*row, Context{row->name, payload, app_, desktop_}, reply);
  };
  if (!pool_->start(std::move(task))) send(reply, Answer::rejection(std::string(kInternalFailure)));
  return true;
}

}  // namespace dovrel::commands
