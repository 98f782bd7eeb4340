// The guided tour, offered on a project's first visit.
"use strict";

function maybeIntro(name) {
  void name;
}
