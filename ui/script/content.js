// The content pages, which come from the service through the engine: content() loads one, shows
// the engine's stored copy where it keeps one, and keeps the offline indicator.

const ONLY_IF_CACHED = { "Cache-Control": "only-if-cached" };

// One indicator for the whole window: it stays from the first answer that the service could not
// be reached until the service answers again, whichever pages are opened meanwhile.
function setOffline(flag) {
  if (serviceAway() === flag) return;
  setServiceAway(flag);
  const pill = document.getElementById("netPill");
  pill.classList.toggle("on", flag);
  pill.querySelector(".net-text").textContent = flag ? "Offline: showing stored copies" : "";
}

function ago(seconds) {
  const words = new Intl.RelativeTimeFormat("en", { numeric: "auto" });
  for (const [unit, size] of [["day", 86400], ["hour", 3600], ["minute", 60]]) {
    if (seconds >= size) return words.format(-Math.floor(seconds / size), unit);
  }
  return "just now";
}

// The label over a page shown from the engine's store: how old the copy is, to the second in
// its tooltip, and whether a search ran over it instead of the service.
function copyNote(copy) {
  if (!copy) return "";
  const when = copy.age === null ? null : new Date(Date.now() - copy.age * 1000);
  const label = copy.searched ? "Searched the offline copy" : "Offline copy";
  return html`<p class="copy-note" id="copyNote">${icon("wifi")}<span>${label}${when
    ? html`, updated <time datetime="${when.toISOString()}" title="${when.toLocaleString()}">${ago(copy.age)}</time>` : ""}</span></p>`;
}

// Where focus was in the view, so that a redraw of the same page can put it back.
function focusMark() {
  const el = document.activeElement;
  const view = document.getElementById("view");
  if (!el || !view.contains(el)) return null;
  const q = view.querySelector("#q");
  return { id: el.id, save: el.dataset.save, heading: el.matches("h1"), query: q ? q.value : null };
}
function restoreFocus(mark) {
  const view = document.getElementById("view");
  const q = view.querySelector("#q");
  if (q && mark.query !== null) q.value = mark.query;
  const el = (mark.id && document.getElementById(mark.id))
    || (mark.save && view.querySelector(`[data-save="${CSS.escape(mark.save)}"]`))
    || (mark.heading && view.querySelector("h1"));
  if (el) { if (el.matches("h1")) el.setAttribute("tabindex", "-1"); el.focus({ preventScroll: true }); }
}

// Loads a content page through the engine. Every page is also asked of the engine's store alone
// (only-if-cached), and the engine says which it keeps: it answers with its copy, or 504 for a
// page it keeps no copy of. A copy is shown at once, labelled, while the service is asked (or
// only once the service has failed, when page.serviceFirst); the service's answer replaces it
// when it comes. A search (page.query) goes to the service, and over the stored page through
// page.narrow. The page draws itself with page.draw(data, show, copy) and says whether it was
// shown.
async function content(ctx, page) {
  const stored = api("GET", "/api/v1" + page.path, undefined, ONLY_IF_CACHED);
  const fresh = api("GET", "/api/v1" + page.path + (page.query ? "?" + page.query : ""));
  const focus = page.focus || focusHeading;
  const draw = (data, copy) => page.draw(data, markup => ctx.show(html`${copyNote(copy)}${markup}`), copy);
  // A stored answer, labelled as such; a search runs over it with narrow(). Only an answer from
  // the store is a copy: the engine passes a request for a page it never keeps (one with a query,
  // say) on to the service, only-if-cached or not.
  const showCopy = (answer, narrow) => {
    if (!answered(answer) || !answer.stored || !draw(narrow ? narrow(answer.data) : answer.data, { age: answer.age, searched: Boolean(narrow) })) return false;
    focus();
    announce(`${page.title}: showing the offline copy.`);
    return true;
  };
  ctx.show(skeleton(page.title, page.back));
  announce(`Loading ${page.title}…`);
  const copyShown = page.serviceFirst ? false : showCopy(await stored, page.narrow);
  const answer = await fresh;
  if (answered(answer) && !answer.stored) {
    setOffline(false);
    const mark = copyShown ? focusMark() : null;
    if (!draw(answer.data, null)) return;
    if (!copyShown) focus();
    else if (mark) restoreFocus(mark);
    announce(copyShown ? `${page.title} is up to date.` : `${page.title} loaded.`);
    return;
  }
  // The engine answers from its store only when the service could not be reached; an answer it
  // gave from there in place of the service's is shown as a copy too.
  if (isOffline(answer) || answer.stored) {
    setOffline(true);
    if (copyShown || showCopy(await stored, page.narrow) || showCopy(answer)) return;
  }
  // The engine forgets a session the service rejected; the side bar follows.
  if (answer.status === 401) await loadSession();
  if (answer.status === 404 && page.gone) {
    if (ctx.show(html`${page.back}${head(page.gone)}${noticeHtml("info", page.goneHint)}`)) focusHeading();
    announce(page.gone);
    return;
  }
  const extra = isOffline(answer)
    ? html`<p class="small">Your <a href="#/saved">saved jobs</a> and <a href="#/notes">notes</a> are kept on this computer.</p>`
    : "";
  if (ctx.show(html`${page.back}${head(page.title)}${errorHtml(answer, "This page could not be loaded.")}${extra}
      <div><button class="btn secondary" type="button" id="retryBtn">${icon("refresh")}Try again</button></div>`)) {
    document.getElementById("retryBtn").addEventListener("click", route);
    focusHeading();
    announce(`${page.title} could not be loaded.`);
  }
}
