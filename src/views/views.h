// What the page is shown: the project view with its version rows and findings
// (views/project_view.h), and the state view of the home page with its project summaries
// (views/state_view.h), and this computer's machine record that both show and every project is
// told about (views/machine_publish.h). The views sit above the store and the features they draw
// on; other modules include this header only.
#pragma once

#include "views/machine_publish.h"
#include "views/project_view.h"
#include "views/state_view.h"
