// The router: the address after # names the page; route() draws it, and the page for an address
// that names none.

// Pages drawn since the start, so that a late answer for a page already left is dropped, and
// whether the user has changed the address since.
let renderToken = 0;
let navigated = false;

// A change of address by the user: from now on a new page takes focus to its heading.
function navigate() {
  navigated = true;
  route();
}
function hasNavigated() { return navigated; }
function hasRouted() { return renderToken !== 0; }

function parseHash() {
  const raw = location.hash.replace(/^#\/?/, "");
  const [pathPart, queryPart] = raw.split("?");
  const decode = part => { try { return decodeURIComponent(part); } catch (e) { return part; } };
  const parts = pathPart.split("/").filter(Boolean).map(decode);
  return { parts, query: new URLSearchParams(queryPart || "") };
}

const PAGES = {
  missing: renderMissing, home: renderHome, jobs: renderJobs, blog: renderBlog, community: renderCommunity,
  "scam-alerts": renderAlerts, courses: renderCourses, saved: renderSaved, notes: renderNotes, account: renderAccount,
  about: renderAbout,
};
const TITLES = { home: "Home", jobs: "Jobs", blog: "Blog", community: "Community", "scam-alerts": "Scam alerts",
  courses: "Courses", saved: "Saved jobs", notes: "Notes", account: "Account", about: "About", missing: "Page not found" };

async function route() {
  const { parts, query } = parseHash();
  const name = !parts.length ? "home" : (Object.prototype.hasOwnProperty.call(PAGES, parts[0]) ? parts[0] : "missing");
  document.querySelectorAll("nav.main a").forEach(a => {
    if (a.dataset.nav === name) a.setAttribute("aria-current", "page"); else a.removeAttribute("aria-current");
  });
  document.title = `${TITLES[name]} · Velmora`;
  const token = ++renderToken;
  const view = document.getElementById("view");
  // A late answer for a page the user already left must not overwrite the page now shown.
  const show = markup => { if (token === renderToken) { render(view, markup); return true; } return false; };
  await PAGES[name]({ parts, query, show, view });
}

async function renderMissing(ctx) {
  if (ctx.show(html`${head("Page not found", "There is no page at this address in Velmora.")}
      <div class="row"><a class="btn" href="#/home">${icon("home")}Go to Home</a><a class="btn secondary" href="#/jobs">${icon("briefcase")}Browse jobs</a></div>`)) focusHeading();
}
