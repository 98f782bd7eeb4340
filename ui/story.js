// The story tab. Its screen arrives with the story work.
"use strict";
