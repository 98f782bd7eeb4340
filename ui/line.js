// The user's own line beside the shared version, shared automatically where it waits.
"use strict";

function autoShare(name) {
  void name;
}

function autoShareOthers() {}
