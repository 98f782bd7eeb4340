// The notes page: every open note of every project. Its screen arrives with the notes work.
"use strict";
