// Account: the signed-in user, and sign-in by password, second factor, e-mail code, registration
// or Google.

async function renderAccount(ctx) {
  if (isSignedIn()) {
    const u = sessionUser();
    const rows = [["Name", text(u, "name")], ["E-mail", text(u, "email")], ["Country", text(u, "country")],
      ["Member since", shortDate(text(u, "joined_at") || text(u, "created_at"))]].filter(r => r[1]);
    const page = html`${head("Your account")}<div class="card stack auth-wrap">
      <div class="who"><span class="avatar" aria-hidden="true">${initials(userName())}</span><div class="who-text"><div class="who-name">${userName()}</div></div></div>
      ${rows.length ? html`<dl class="small account-facts">${rows.map(r => html`<dt class="muted">${r[0]}</dt><dd>${r[1]}</dd>`)}</dl>` : ""}
      <div><button class="btn secondary" type="button" id="accountSignOut">${icon("signOut")}Sign out</button></div></div>`;
    if (!ctx.show(page)) return;
    ctx.view.querySelector("#accountSignOut").addEventListener("click", signOut);
    focusHeading();
    return;
  }
  const tabs = [["signin", "Sign in", showPasswordForm], ["register", "Create account", showRegisterForm], ["code", "E-mail code", showCodeForm]];
  const at = Math.max(0, tabs.findIndex(t => t[0] === ctx.parts[1]));
  const tab = tabs[at][0];
  const open = id => { location.hash = id === "signin" ? "#/account" : "#/account/" + id; };
  const page = html`${head("Sign in to Velmora", "Your saved jobs and notes stay on this computer either way.")}
    <div class="card auth-wrap"><div class="tabs" role="tablist">${tabs.map(([id, label]) =>
      html`<button type="button" role="tab" id="tab-${id}" aria-selected="${id === tab}" data-tab="${id}">${label}</button>`)}</div>
      <div id="authPanel" role="tabpanel" aria-labelledby="tab-${tab}"></div>
      <div class="divider">or</div>
      <button class="btn google-btn" type="button" id="googleBtn">${icon("google")}Continue with Google</button>
      <div id="googlePanel" class="stack"></div></div>`;
  if (!ctx.show(page)) return;
  const view = ctx.view;
  view.querySelectorAll("[data-tab]").forEach(b => b.addEventListener("click", () => open(b.dataset.tab)));
  view.querySelector(".tabs").addEventListener("keydown", e => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    open(tabs[(at + (e.key === "ArrowRight" ? 1 : tabs.length - 1)) % tabs.length][0]);
  });
  view.querySelector("#googleBtn").addEventListener("click", startGoogle);
  if (googleWatch) showGoogleWaiting(googleWatch.url);
  tabs[at][2](view.querySelector("#authPanel"));
}

// Draws a step of signing in into the panel, with focus in its first field, and gives its form.
function showForm(panel, markup) {
  render(panel, markup);
  restoreDrafts(panel);
  panel.querySelector("input").focus();
  return panel.querySelector("form");
}

const CODE_FIELD = [{ name: "code", label: "Code", auto: "one-time-code", numeric: true }];

function formHtml(id, fields, submitLabel, submitIcon) {
  return html`<form class="stack" id="${id}" novalidate>${fields.map(f =>
    html`<label>${f.label}<input id="${id}-${f.name}" name="${f.name}" type="${f.type || "text"}" autocomplete="${f.auto || "off"}"${f.numeric ? html` inputmode="numeric" maxlength="12"` : ""}></label>`)}
    <div class="form-msg" aria-live="polite"></div>
    <div class="row"><button class="btn" type="submit">${icon(submitIcon)}${submitLabel}</button></div></form>`;
}

// Sends the form's account request, with the body from body(), whenever it is submitted: shows
// the service's message on failure, finishes the sign-in when a token came back, and hands any
// other success, with the body sent, to onOther.
function submitAccount(form, path, body, onOther) {
  form.addEventListener("submit", async e => {
    e.preventDefault();
    const request = body();
    const typed = draftsOf(form);
    const msg = form.querySelector(".form-msg");
    const button = form.querySelector("button[type=submit]");
    button.disabled = true;
    render(msg, html`<div class="row muted small"><span class="spinner" aria-hidden="true"></span>Contacting Velmora…</div>`);
    const answer = await api("POST", path, request);
    button.disabled = false;
    if (!answered(answer)) {
      showFormError(form, msg, answer, "The request was not accepted.");
      return;
    }
    clearFieldErrors(form);
    forgetDrafts(typed);
    if (typeof answer.data.token === "string" && answer.data.token.trim()) {
      await signedIn(text(answer.data, "message"));
      return;
    }
    msg.replaceChildren();
    onOther(answer.data, msg, request);
  });
}

// Both code steps, the second factor's and the e-mail code's, end in the same request.
function submitCode(form, body) {
  submitAccount(form, "/api/auth/mfa-verify", () => ({ ...body, code: field(form, "code").value.trim() }),
    (data, msg) => render(msg, serviceNotice("info", data, "The code was accepted but no session came back.")));
}

async function signedIn(message) {
  stopGoogleWatch();
  await loadSession();
  toast(message || `Signed in as ${userName()}.`);
  if (location.hash.startsWith("#/account")) location.hash = "#/home"; else route();
}

function showPasswordForm(panel) {
  const form = showForm(panel, formHtml("loginForm", [
    { name: "email", label: "E-mail", type: "email", auto: "username" },
    { name: "password", label: "Password", type: "password", auto: "current-password" }], "Sign in", "signIn"));
  submitAccount(form, "/api/auth/login", () => ({ email: field(form, "email").value.trim(), password: field(form, "password").value }), (data, msg) => {
    if (data.mfa_required === true || typeof data.mfa_token === "string") showSecondFactor(panel, data);
    else render(msg, serviceNotice("info", data, "The service did not sign you in. Try again."));
  });
}

function showSecondFactor(panel, data) {
  const mfaToken = text(data, "mfa_token");
  const form = showForm(panel, html`<div class="stack"><h2>${icon("key")}Second step</h2>
      ${serviceNotice("info", data, "Enter the code from your second factor.")}</div>
    ${formHtml("mfaForm", CODE_FIELD, "Verify", "check")}
    <div class="row form-extra"><button class="btn secondary small" type="button" id="mfaResend">Send a new code</button>
      <button class="btn secondary small" type="button" id="mfaCancel">Cancel</button></div>`);
  submitCode(form, { mfa_token: mfaToken });
  panel.querySelector("#mfaResend").addEventListener("click", async () => {
    const answer = await api("POST", "/api/auth/send-code", { mfa_token: mfaToken });
    render(form.querySelector(".form-msg"), answer.ok ? serviceNotice("ok", answer.data, "A new code is on its way.")
      : errorHtml(answer, "No new code could be sent."));
  });
  panel.querySelector("#mfaCancel").addEventListener("click", () => showPasswordForm(panel));
}

function showRegisterForm(panel) {
  const form = showForm(panel, formHtml("registerForm", [
    { name: "name", label: "Full name", auto: "name" },
    { name: "email", label: "E-mail", type: "email", auto: "email" },
    { name: "password", label: "Password (8 characters or more)", type: "password", auto: "new-password" }], "Create account", "plus"));
  submitAccount(form, "/api/auth/register",
    () => ({ name: field(form, "name").value.trim(), email: field(form, "email").value.trim(), password: field(form, "password").value }),
    (data, msg) => render(msg, serviceNotice("ok", data, "Your account was created. You can sign in now.")));
}

function showCodeForm(panel, email) {
  const form = showForm(panel, formHtml("codeRequestForm", [{ name: "email", label: "E-mail", type: "email", auto: "email" }], "Send me a code", "envelope"));
  if (email) field(form, "email").value = email;
  submitAccount(form, "/api/auth/send-code", () => ({ email: field(form, "email").value.trim() }),
    (data, msg, sent) => showCodeVerify(panel, sent.email, data));
}

function showCodeVerify(panel, email, data) {
  const form = showForm(panel, html`${serviceNotice("ok", data, `We sent a code to ${email}.`)}
    ${formHtml("codeVerifyForm", CODE_FIELD, "Verify and sign in", "check")}
    <div class="row form-extra"><button class="btn secondary small" type="button" id="codeBack">Use another address</button></div>`);
  submitCode(form, { email });
  panel.querySelector("#codeBack").addEventListener("click", () => showCodeForm(panel, email));
}

// Google sign-in finishes in the system browser; the engine stores the session from its
// callback, so the page watches the session for a bounded time.
const GOOGLE_POLL_MS = 2000;
const GOOGLE_LIMIT_MS = 5 * 60 * 1000;

// The Google sign-in being waited for: its address, its deadline and its next check.
let googleWatch = null;

function stopGoogleWatch() {
  if (googleWatch) {
    clearTimeout(googleWatch.timer);
    googleWatch = null;
  }
}

async function startGoogle() {
  const panel = document.getElementById("googlePanel");
  const answer = await api("GET", "/api/auth/google-start");
  const url = answer.ok ? text(answer.data, "url") : "";
  if (!url) {
    render(panel, errorHtml(answer, "Google sign-in could not be started."));
    return;
  }
  stopGoogleWatch();
  const watch = { url, until: Date.now() + GOOGLE_LIMIT_MS, timer: 0 };
  googleWatch = watch;
  showGoogleWaiting(watch.url);
  const tick = async () => {
    if (googleWatch !== watch) return;
    const session = await api("GET", "/api/session");
    if (googleWatch !== watch) return;
    if (session.ok && session.data && session.data.authenticated === true) {
      await signedIn("Signed in with Google.");
      return;
    }
    if (Date.now() >= watch.until) {
      stopGoogleWatch();
      const p = document.getElementById("googlePanel");
      if (p) render(p, noticeHtml("error", "Google sign-in did not finish in time. Start it again when you are ready."));
      return;
    }
    watch.timer = setTimeout(tick, GOOGLE_POLL_MS);
  };
  watch.timer = setTimeout(tick, GOOGLE_POLL_MS);
}

function showGoogleWaiting(url) {
  const panel = document.getElementById("googlePanel");
  if (!panel) return;
  const safe = webAddress(url);
  render(panel, html`<div class="msg info" role="status"><span class="spinner" aria-hidden="true"></span><div>
      Finish signing in in your browser. This page updates by itself when you are done.
      ${safe ? html`<div class="small google-fallback">No browser window? <a id="googleLink" href="${safe}" target="_blank" rel="noopener">Open the sign-in page</a>.</div>` : ""}</div></div>
    <div><button class="btn secondary small" type="button" id="googleCancel">Cancel</button></div>`);
  panel.querySelector("#googleCancel").addEventListener("click", () => { stopGoogleWatch(); panel.replaceChildren(); });
}
