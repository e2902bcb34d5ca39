// The session in the side bar: read from the engine's store, drawn in the account box with the
// library's counts, and ended by signing out.

// What the engine has stored: it answers without asking the service.
async function loadSession() {
  const answer = await api("GET", "/api/session");
  if (answered(answer)) {
    const data = answer.data;
    state.session = {
      authenticated: data.authenticated === true,
      user: isObject(data.user) ? data.user : null,
      saved_jobs: Array.isArray(data.saved_jobs) ? data.saved_jobs : [],
      offline_notes: Array.isArray(data.offline_notes) ? data.offline_notes : [],
    };
  }
  renderChrome();
}

function userName() {
  const user = state.session.user;
  return text(user, "name") || text(user, "full_name") || text(user, "username") || text(user, "email") || "Signed in";
}

function renderChrome() {
  const box = document.getElementById("accountBox");
  const email = text(state.session.user, "email");
  const markup = state.session.authenticated
    ? html`<div class="who"><span class="avatar" aria-hidden="true">${initials(userName())}</span>
      <div class="who-text"><div class="who-name" id="whoName">${userName()}</div>${email ? html`<div class="who-mail">${email}</div>` : ""}</div></div>
      <button class="btn secondary small" type="button" id="signOutBtn">${icon("signOut")}Sign out</button>`
    : html`<div class="who"><span class="avatar off" aria-hidden="true">${icon("user")}</span>
      <div class="who-text"><div class="who-name" id="whoName">Not signed in</div><div class="who-mail">Library works offline</div></div></div>
      <a class="btn small" href="#/account" id="signInLink">${icon("signIn")}Sign in</a>`;
  // Drawn again only when it changes: the session is read again after every change of the
  // library and after the check with the service, and each redraw would take focus off its
  // button and be read out again from the live region.
  if (markup.text !== state.chromeDrawn) {
    render(box, markup);
    state.chromeDrawn = markup.text;
    const button = document.getElementById("signOutBtn");
    if (button) button.addEventListener("click", signOut);
  }
  document.getElementById("savedCount").textContent = state.session.saved_jobs.length;
  document.getElementById("notesCount").textContent = state.session.offline_notes.length;
}

async function signOut() {
  stopGoogleWatch();
  const answer = await api("POST", "/api/auth/logout", {});
  await loadSession();
  toast(answer.ok ? "Signed out." : "Signed out on this computer.");
  route();
}
