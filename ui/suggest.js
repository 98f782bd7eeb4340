// Suggestions. Its screen arrives with the suggestions work.
"use strict";
