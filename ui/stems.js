// The stems tab and the project's stems view.
"use strict";

function hasStems(projectView) {
  void projectView;
  return false;
}

function stemsCached(name) {
  void name;
  return true;
}

function loadStems(name) {
  void name;
}
