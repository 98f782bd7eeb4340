// Working together: claiming and bringing parts. Its screen arrives with the project page.
"use strict";
