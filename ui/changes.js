// The changes tab. Its screen arrives with the project page.
"use strict";
