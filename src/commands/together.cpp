// Commands of working together on a project: its story, its workflow and the parts people claim.
// Each works on a copy of the settings and writes at most this installation's own record.
#include "backend/backend.h"
#include "commands/bodies.h"
#include "story/story.h"

namespace dovrel::commands {
namespace {

// The first other person the project's machine records name, for the second turn of a template.
std::string other_person(const records::Settings& settings, std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  for (const auto& machine : store::load_machines(*backend)) {
    if (machine.user != settings.user) return machine.user;
  }
  return "Your buddy";
}

}  // namespace

Result<records::StoryView> story(Frame&, records::Settings& settings, std::string name) {
  return ::dovrel::story::build_story(settings, name);
}

Result<records::Doc> workflow_template(Frame&, records::Settings& settings, std::string name,
                                       std::string template_name) {
  return ::dovrel::story::workflow_from_template(template_name, settings.user,
                                                 other_person(settings, name));
}

Status agree_workflow(Frame&, records::Settings& settings, std::string name, records::Doc doc) {
  return ::dovrel::story::agree_to_workflow(settings, name, doc);
}

Status claim_parts(Frame&, records::Settings& settings, std::string name,
                   std::vector<std::string> tracks) {
  auto stored = ::dovrel::story::store_claimed_parts(settings, name, tracks);
  if (!stored) return stored.failure();
  return {};
}

}  // namespace dovrel::commands
