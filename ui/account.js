// Signing in to Dovrel Sync on the page: by an e-mailed code or in the browser with Apple or
// Google, the "signed-in" event that ends a browser sign-in, signing out, the plan page and the
// account line of the "You" dialog. The native side does all the network work.
"use strict";

// Makes the dialog's primary button run `work` with the dialog still open; a failure goes on the
// dialog's error line and the dialog stays for another try.
function inPlace(form, work) {
  const dlg = $("dlg");
  const primary = form.querySelector("button.primary");
  const error = form.querySelector(".field-error");
  for (const input of form.querySelectorAll("input")) {
    input.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      primary.click();
    });
  }
  primary.addEventListener("click", async (event) => {
    event.preventDefault();
    dlg.returnValue = "";
    if (primary.disabled) return;
    primary.disabled = true;
    let done = false;
    try {
      await work();
      done = true;
    } catch (failure) {
      error.textContent = refusalText(failure);
      error.hidden = false;
    }
    primary.disabled = false;
    if (done) dlg.close("ok");
  });
}

async function signIn(why) {
  const methods = (app && app.sign_in) || {};
  if (!methods.available) {
    toast("This copy of Dovrel has no Dovrel Sync to sign in to.");
    return false;
  }
  let sso = "";
  if (methods.apple || methods.google)
    sso =
      `<div class="sso">${methods.apple ? `<button value="apple">Continue with Apple</button>` : ""}` +
      `${methods.google ? `<button value="google">Continue with Google</button>` : ""}</div>` +
      `<div class="or">or with your email</div>`;
  const lead = (why || "We host your projects, so nobody needs Dropbox. The people you invite join free.") + " New here? Signing in makes your account.";
  const html =
    `<h3>Sign in to Dovrel Sync</h3><p>${esc(lead)}</p>` +
    sso +
    `<label>Email<input name="email" type="text" inputmode="email" autocomplete="email" autocapitalize="off" autocorrect="off" spellcheck="false" placeholder="you@example.com" value="${esc(signIn.email || "")}"></label>` +
    `<p class="field-error" hidden></p>` +
    `<p class="tip">Dovrel emails you a code to type in. No password.</p>` +
    `<div class="btns"><button value="">Cancel</button><button class="primary" value="ok">Email me a code</button></div>`;
  let sent = null;
  const fields = await dialog(html, (form) =>
    inPlace(form, async () => {
      signIn.email = form.elements.email.value.trim();
      await invoke("send_code", { email: signIn.email });
      sent = signIn.email;
    })
  );
  const answer = $("dlg").returnValue;
  if (answer === "apple" || answer === "google") {
    const who = answer === "apple" ? "Apple" : "Google";
    try {
      await call("sign_in_with", { provider: answer });
      toast(`Finish signing in with ${who} in your browser. Dovrel picks it up from there.`, true);
    } catch (refusal) {
      // call has shown why.
    }
    return false;
  }
  if (!fields || sent === null) return false;
  return enterCode(sent);
}

async function enterCode(email) {
  const html =
    `<h3>Check your email</h3><p>Dovrel sent a code to <b>${esc(email)}</b>. Type it here. It works for an hour.</p>` +
    `<label>Code<input name="code" class="code" type="text" inputmode="numeric" autocomplete="one-time-code" maxlength="12" placeholder="123456"></label>` +
    `<p class="field-error" hidden></p>` +
    `<div class="btns"><button type="button" class="again" id="code-again">Send a new code</button><button value="">Cancel</button><button class="primary" value="ok">Sign in</button></div>`;
  const fields = await dialog(html, (form) => {
    const field = form.elements.code;
    const error = form.querySelector(".field-error");
    const primary = form.querySelector("button.primary");
    inPlace(form, async () => {
      app = await invoke("check_code", { email, code: field.value });
    });
    field.addEventListener("input", () => {
      if (field.value.replace(/\D/g, "").length === 6) primary.click();
    });
    form.querySelector("#code-again").addEventListener("click", async (event) => {
      event.preventDefault();
      try {
        await invoke("send_code", { email });
        error.hidden = true;
        toast("A new code is on its way.", true);
      } catch (failure) {
        error.textContent = refusalText(failure);
        error.hidden = false;
      }
    });
  });
  if (!fields) return false;
  afterSignIn();
  return true;
}

function redrawAccount() {
  if (current !== null) refresh();
  else {
    renderHome();
    renderSide();
  }
}

function afterSignIn() {
  toast(app && app.account ? `Signed in to Dovrel Sync as ${app.account}.` : "Signed in to Dovrel Sync.", true);
  redrawAccount();
}

// The shell's "signed-in" event: null when a browser sign-in finished, else why it failed.
async function signedIn(event) {
  const failure = event ? event.payload : null;
  if (failure) {
    toast(String(failure));
    return;
  }
  try {
    app = await invoke("state");
  } catch (refusal) {
    // The next refresh catches up.
  }
  afterSignIn();
  if (joinAfterSignIn) {
    const link = joinAfterSignIn;
    joinAfterSignIn = null;
    joinFromLink(link);
  }
}

async function signOut() {
  try {
    app = await call("sign_out");
  } catch (refusal) {
    return;
  }
  toast("Signed out of Dovrel Sync on this computer.", true);
  redrawAccount();
}

async function openBilling() {
  try {
    await call("sync_billing");
  } catch (refusal) {
    return;
  }
  toast("Your Dovrel Sync plan opened in your browser.", true);
}

// The "You" dialog's line about the account; its buttons close that dialog with their value.
function accountLine() {
  if (!app || !(app.sign_in && app.sign_in.available)) return "";
  if (app.account)
    return (
      `<div class="acct"><span>Dovrel Sync: <b>${esc(app.account)}</b></span>` +
      `<span class="acct-b"><button class="small" value="billing">Plan &amp; billing</button><button class="small" value="signout">Sign out</button></span></div>`
    );
  if (app.sync_ready) return "";
  return `<div class="acct"><span>Dovrel Sync: not signed in</span><button class="small" value="signin">Sign in</button></div>`;
}
