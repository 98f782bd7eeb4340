// The listen tab and its player.
"use strict";

function stopListening() {}
