// What is typed into a form is kept, by field id, until the engine or the service has taken it:
// across redraws of the page, and in sessionStorage across a reload. Only plain text and e-mail
// fields and text areas are kept: never a password or a one-time code, and not the search box,
// whose text goes into the address when it is sent.

const DRAFTS_KEY = "velmora-drafts";

// The kept text by field id, read back from the tab's storage as the page starts.
let drafts = readDrafts();

function keepsDraft(el) {
  return el.id !== "" && el.closest("#view") !== null && el.autocomplete !== "one-time-code"
    && (el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && (el.type === "text" || el.type === "email")));
}

function readDrafts() {
  try {
    const kept = JSON.parse(sessionStorage.getItem(DRAFTS_KEY) || "{}");
    return isObject(kept) ? Object.fromEntries(Object.entries(kept).filter(([, v]) => typeof v === "string")) : {};
  } catch (e) {
    return {};
  }
}

function writeDrafts() {
  try {
    if (Object.keys(drafts).length) sessionStorage.setItem(DRAFTS_KEY, JSON.stringify(drafts));
    else sessionStorage.removeItem(DRAFTS_KEY);
  } catch (e) {
    // Storage turned off or full: the drafts still last while the page does.
  }
}

function draftFields(root) { return [...root.querySelectorAll("input, textarea")].filter(keepsDraft); }

// Puts the kept text back into the fields just drawn under Root.
function restoreDrafts(root) {
  for (const el of draftFields(root)) {
    if (Object.prototype.hasOwnProperty.call(drafts, el.id)) el.value = drafts[el.id];
  }
}

// The form's kept fields as it is sent, to be given to forgetDrafts once the request is accepted.
function draftsOf(form) { return Object.fromEntries(draftFields(form).map(el => [el.id, el.value])); }

// Forgets the text that was sent, except where the user has typed on meanwhile.
function forgetDrafts(sent) {
  for (const [id, value] of Object.entries(sent)) if (drafts[id] === value) delete drafts[id];
  writeDrafts();
}

document.addEventListener("input", e => {
  const el = e.target;
  if (!keepsDraft(el)) return;
  if (el.value) drafts[el.id] = el.value; else delete drafts[el.id];
  writeDrafts();
});
