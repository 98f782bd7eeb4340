// Plain words for change lines, and the action bar at the bottom of a project.
"use strict";

function plainLine(line) {
  return line;
}

function refreshHandoffList() {}
