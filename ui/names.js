// The track-names tab. Its screen arrives with the naming rules.
"use strict";
