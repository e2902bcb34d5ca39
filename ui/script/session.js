// The session in the side bar: read from the engine's store, drawn in the account box with the
// library's counts, and ended by signing out.

// The side bar's account markup as last drawn.
let chromeDrawn = "";

// What the engine has stored: it answers without asking the service.
async function loadSession() {
  const answer = await api("GET", "/api/session");
  if (answered(answer)) setSession(answer.data);
  renderChrome();
}

function userName() {
  const user = sessionUser();
  return text(user, "name") || text(user, "full_name") || text(user, "username") || text(user, "email") || "Signed in";
}

function renderChrome() {
  const box = document.getElementById("accountBox");
  const email = text(sessionUser(), "email");
  const markup = isSignedIn()
    ? html`<div class="who"><span class="avatar" aria-hidden="true">${initials(userName())}</span>
      <div class="who-text"><div class="who-name" id="whoName">${userName()}</div>${email ? html`<div class="who-mail">${email}</div>` : ""}</div></div>
      <button class="btn secondary small" type="button" id="signOutBtn">${icon("signOut")}Sign out</button>`
    : html`<div class="who"><span class="avatar off" aria-hidden="true">${icon("user")}</span>
      <div class="who-text"><div class="who-name" id="whoName">Not signed in</div><div class="who-mail">Library works offline</div></div></div>
      <a class="btn small" href="#/account" id="signInLink">${icon("signIn")}Sign in</a>`;
  // Drawn again only when it changes: the session is read again after every change of the
  // library and after the check with the service, and each redraw would take focus off its
  // button and be read out again from the live region.
  if (markup.text !== chromeDrawn) {
    render(box, markup);
    chromeDrawn = markup.text;
    const button = document.getElementById("signOutBtn");
    if (button) button.addEventListener("click", signOut);
  }
  document.getElementById("savedCount").textContent = savedJobs().length;
  document.getElementById("notesCount").textContent = offlineNotes().length;
}

async function signOut() {
  stopGoogleWatch();
  const answer = await api("POST", "/api/auth/logout", {});
  await loadSession();
  toast(answer.ok ? "Signed out." : "Signed out on this computer.");
  route();
}
