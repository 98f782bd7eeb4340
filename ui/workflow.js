// The workflow tab. Its screen arrives with the workflow work.
"use strict";
