// Jobs: the list with its search, a job's detail, and the save button on every job card.

// The jobs on show by slug, so that a save keeps the members the page shows (see onSaveClick).
let shownJobs = {};

function isSaved(slug) { return savedJobs().some(j => j && j.slug === slug); }

// A save button's name and face follow whether its job is saved.
function saveLabel(job, saved) { return `${saved ? "Remove from saved" : "Save job"}: ${text(job, "title")}`; }
function saveFace(saved) { return html`${icon(saved ? "bookmark" : "bookmarkO")}<span>${saved ? "Saved" : "Save"}</span>`; }

function saveButton(job) {
  const slug = text(job, "slug");
  if (!slug) return "";
  const saved = isSaved(slug);
  return html`<button class="save-btn" type="button" data-save="${slug}" aria-pressed="${saved}"
    aria-label="${saveLabel(job, saved)}">${saveFace(saved)}</button>`;
}

// Brings the save buttons shown in line with the saved jobs; the buttons stay, and focus on them.
function refreshSaveButtons() {
  document.querySelectorAll("[data-save]").forEach(button => {
    const job = shownJobs[button.dataset.save] || { slug: button.dataset.save };
    const saved = isSaved(button.dataset.save);
    button.setAttribute("aria-pressed", String(saved));
    button.setAttribute("aria-label", saveLabel(job, saved));
    render(button, saveFace(saved));
  });
}

function place(job) { return [text(job, "city"), text(job, "country")].filter(Boolean).join(", "); }

// Every view of a job starts its meta line with where, for how much and how; more comes after.
function jobFacts(job, more) {
  return html`<div class="meta">${fact("pin", place(job))}${fact("money", text(job, "salary"))}${fact("clock", text(job, "employment_type"))}${more}</div>`;
}

function jobBadges(job) {
  const badge = text(job, "sponsorship_badge");
  return html`<div class="row">${badge ? html`<span class="badge">${icon("plane")}${badge}</span>` : ""}${
    strings(job, "tags").map(t => html`<span class="tag">${t}</span>`)}</div>`;
}

function jobCard(job, level) {
  const slug = text(job, "slug");
  const title = text(job, "title") || "Untitled job";
  return html`<article class="card job" data-job="${slug}">
    <div class="job-top"><div>${cardTitle(level, slug ? html`<a href="#/jobs/${encodeURIComponent(slug)}">${title}</a>` : title)}
      ${employer(text(job, "employer_name"))}</div>${saveButton(job)}</div>
    ${jobFacts(job)}
    ${text(job, "summary") ? html`<p class="muted small">${text(job, "summary")}</p>` : ""}
    ${jobBadges(job)}
  </article>`;
}

// One handler for every save button, on cards and on the detail page; the job's members come
// from the page on show (shownJobs), so that the saved copy reads well offline.
async function onSaveClick(button) {
  const slug = button.dataset.save;
  const job = shownJobs[slug] || { slug };
  // The button stays enabled, so that focus stays on it; a second press meanwhile does nothing.
  if (button.getAttribute("aria-busy") === "true") return;
  button.setAttribute("aria-busy", "true");
  const answer = await api("POST", "/api/saved-jobs/toggle", {
    slug, title: text(job, "title"), employer_name: text(job, "employer_name"),
    country: text(job, "country"), city: text(job, "city"), salary: text(job, "salary"),
    sponsorship_badge: text(job, "sponsorship_badge"), apply_url: text(job, "apply_url"),
  });
  button.removeAttribute("aria-busy");
  const card = button.closest("article");
  if (!answer.ok || !answer.data) {
    const saved = button.getAttribute("aria-pressed") === "true";
    showFailure(failureBox(card), answer, saved ? "The job was not removed from saved." : "The job was not saved.");
    return;
  }
  clearFailure(card);
  // The engine keeps a saved job's detail from the next answer the service gives for it, so it
  // is asked for now, while the service can be reached, to be readable offline later.
  if (answer.data.saved === true) api("GET", "/api/v1/jobs/" + encodeURIComponent(slug));
  await loadSession();
  refreshSaveButtons();
  toast(answer.data.saved === true ? "Job saved. Find it under Saved." : "Removed from saved jobs.");
}

function showJobs(jobs) {
  shownJobs = {};
  for (const j of jobs) if (j && text(j, "slug")) shownJobs[text(j, "slug")] = j;
}

// What a search on the service matches, for searching the stored list when the service is away.
function jobMatches(job, words) {
  const hay = [text(job, "title"), text(job, "employer_name"), text(job, "city"), text(job, "country"), ...strings(job, "tags")]
    .join(" ").toLowerCase();
  return words.every(w => hay.includes(w));
}

async function renderJobs(ctx) {
  if (ctx.parts[1]) return renderJobDetail(ctx, ctx.parts[1]);
  const q = (ctx.query.get("q") || "").trim();
  const words = q.toLowerCase().split(/\s+/).filter(Boolean);
  await content(ctx, {
    title: "Jobs",
    path: "/jobs",
    query: q ? "q=" + encodeURIComponent(q) : "",
    // A search is asked of the service first unless it is known to be away.
    serviceFirst: Boolean(q) && !serviceAway(),
    narrow: q ? data => ({ jobs: records(data, "jobs").filter(j => jobMatches(j, words)) }) : null,
    draw: (data, show, copy) => drawJobs(ctx, data, show, copy, q),
  });
}

function drawJobs(ctx, data, show, copy, q) {
  const jobs = records(data, "jobs");
  const total = typeof data.total === "number" ? data.total : jobs.length;
  showJobs(jobs);
  const search = html`<form class="row" role="search" id="jobSearch"><label class="sr-only" for="q">Search jobs</label>
      <input id="q" name="q" type="search" placeholder="Search jobs" value="${q}" class="search-box">
      <button class="btn" type="submit">${icon("search")}Search</button></form>`;
  const body = jobs.length ? html`<div class="grid">${jobs.map(j => jobCard(j, 2))}</div>`
    : html`<div class="card empty">${icon("search")}No jobs match${q ? html` “${q}”` : ""}.</div>`;
  const roles = `${total} open ${total === 1 ? "role" : "roles"}`;
  const subtitle = copy && copy.searched ? `${roles} in the offline copy for “${q}”` : `${roles}${q ? ` for “${q}”` : ""}`;
  if (!show(html`${head("Jobs", subtitle, search)}${body}`)) return false;
  const view = ctx.view;
  view.querySelector("#jobSearch").addEventListener("submit", e => {
    e.preventDefault();
    const value = view.querySelector("#q").value.trim();
    location.hash = value ? "#/jobs?q=" + encodeURIComponent(value) : "#/jobs";
  });
  return true;
}

function section(title, items) {
  return items.length ? html`<section><h2>${title}</h2><ul>${items.map(i => html`<li>${i}</li>`)}</ul></section>` : "";
}

async function renderJobDetail(ctx, slug) {
  const path = "/jobs/" + encodeURIComponent(slug);
  await content(ctx, {
    title: "Job", path, back: backLink("#/jobs", "All jobs"),
    gone: "This job is no longer listed", goneHint: "The employer has filled or withdrawn it. Other roles are under All jobs.",
    draw: (data, show) => drawJobDetail(data, show, slug),
  });
}

function drawJobDetail(data, show, slug) {
  const job = isObject(data.job) ? data.job : data;
  if (!text(job, "slug")) job.slug = slug;
  showJobs([job]);
  const apply = webAddress(text(job, "apply_url"));
  const posted = text(job, "posted_at");
  const page = html`${backLink("#/jobs", "All jobs")}
    <article class="card detail-head" data-job="${slug}">
      <h1>${text(job, "title") || "Job"}</h1>
      ${employer(text(job, "employer_name"))}
      ${jobFacts(job, fact(null, posted && `Posted ${shortDate(posted)}`))}
      ${jobBadges(job)}
      <div class="row">${apply ? html`<a class="btn" href="${apply}" target="_blank" rel="noopener">${icon("external")}Apply on employer site</a>` : ""}${saveButton(job)}</div>
    </article>
    <div class="card detail-body">
      ${paragraphs(text(job, "description") || text(job, "summary")) || html`<p class="muted">No description was given.</p>`}
      ${section("What you will do", strings(job, "responsibilities"))}
      ${section("What you bring", strings(job, "requirements"))}
      ${section("What you get", strings(job, "benefits"))}
    </div>`;
  return show(page);
}
