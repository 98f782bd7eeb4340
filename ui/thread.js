// The thread of versions and the version picked. Its screen arrives with the project page.
"use strict";
