// A problem report from the page's form. App is held over the whole report, as the snapshot reads
// the project and a newly accepted tester code is written into the live settings.
#include "report/report.h"

#include "commands/bodies.h"
#include "views/views.h"

namespace dovrel::commands {

Status report_problem(Frame&, records::Settings& live, records::Input input) {
  return report::send_problem_report(live, views::this_machine_record(live), input);
}

}  // namespace dovrel::commands
