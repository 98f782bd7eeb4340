// Signing in on the page. The sign-in itself arrives with the hosted service; until then the
// page only answers the shell's "signed-in" event.
"use strict";

function signedIn(event) {
  const failure = event ? event.payload : null;
  if (failure) toast(String(failure));
  else refresh();
}
