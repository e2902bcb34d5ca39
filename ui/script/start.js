// The start: the page's event handlers, then the first page from the stored session, then the
// engine's check of the sign-in with the service. Joined last, it runs once every module is read.

window.addEventListener("hashchange", navigate);
document.addEventListener("click", e => {
  const button = e.target.closest("[data-save]");
  if (button) onSaveClick(button);
});
document.querySelector(".skip").addEventListener("click", e => {
  // The address stays the page's own: "#main" is no route.
  e.preventDefault();
  document.getElementById("main").focus();
});
document.addEventListener("keydown", e => {
  if (e.key !== "Escape") return;
  const toasts = document.getElementById("toasts");
  if (toasts.children.length) toasts.replaceChildren();
  const cancel = document.querySelector("#mfaCancel, #codeBack, #googleCancel");
  if (cancel) { e.preventDefault(); cancel.click(); }
});
(async () => {
  // The page is drawn from the session the engine has stored, which it answers at once; pages that
  // do not show the session are drawn without waiting even for that.
  showLibraryStatus();
  setSessionRead(loadSession());
  const needsSession = name => ["account", "community", "saved", "notes"].includes(name);
  if (!needsSession(parseHash().parts[0])) route();
  await sessionRead();
  setSessionRead(null);
  const now = parseHash().parts[0] || "home";
  if (!hasRouted() || needsSession(now) || (now === "home" && isSignedIn())) route();
  else refreshSaveButtons();
  // Then the engine checks the sign-in with the service once per start, which can take up to 12 s
  // (a hanging connection, a captive portal). What the check changed is read back from the
  // engine's store rather than from its answer, which would undo a sign-out made meanwhile.
  await api("GET", "/api/session?refresh=1");
  const shown = () => JSON.stringify([isSignedIn(), sessionUser()]);
  const before = shown(), wasSignedIn = isSignedIn();
  await loadSession();
  if (shown() === before) return;
  // Only pages that show the user are drawn again, so that nobody's typing or focus is disturbed.
  const page = parseHash().parts[0] || "home";
  if (page === "home" || page === "account" || (page === "community" && isSignedIn() !== wasSignedIn)) route();
})();
