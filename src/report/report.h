// Problem reports sent to the maker's hub: a kind, a title, a description, the sender's tester
// code and a diagnostic snapshot of this computer and, when the report names one, of a project.
#pragma once

#include <string>

#include "base/result.h"
#include "records/arguments.h"
#include "records/machine.h"
#include "records/settings.h"

namespace dovrel::report {

// The version the hub is told about.
inline constexpr const char* kAppVersion = "0.1.4";
// A snapshot this long or longer is built again without the latest sets.
inline constexpr std::size_t kMaxDiagnosticBytes = 190'001;

// The snapshot as compact JSON: the application, this computer and, when the input names a
// project, what this computer sees of it; with `latest_sets`, the newest shared save's sets too.
// Failures end up inside the text; it never fails. No secret is ever part of it.
std::string report_diagnostics(const records::Settings& settings, const records::Machine& machine,
                               const records::Input& input, bool latest_sets);

// Sends the report. The typed tester code (white space removed, lower-cased), else the stored
// one, identifies the sender; after the hub took it, a new code is stored in the settings and
// they are saved.
Status send_problem_report(records::Settings& settings, const records::Machine& machine,
                           const records::Input& input);

}  // namespace dovrel::report
