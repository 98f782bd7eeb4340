// The people and plugins panel that slides in from the right.
"use strict";

function closePanel() {
  $("panel").hidden = true;
}
