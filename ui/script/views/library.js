// The library, kept by the engine and available offline: saved jobs, notes, what failed when a
// change was not taken, and the notice after the engine repaired the library at start.

// Why the engine did not take a change of the library, in its own words where it gave them.
function unsavedReason(answer) {
  const said = text(answer.data, "error") || text(answer.data, "message");
  if (answer.status === 507) return `${said || "Not enough disk space to save."} Free some disk space, then try again.`;
  return said || "The local engine could not save it.";
}

// The place at the end of Holder where a failed action says why; made on first use.
function failureBox(holder) {
  let box = holder && holder.querySelector(":scope > .action-msg");
  if (holder && !box) {
    box = document.createElement("div");
    box.className = "action-msg";
    holder.append(box);
  }
  return box;
}
function clearFailure(holder) {
  const box = holder && holder.querySelector(":scope > .action-msg");
  if (box) box.replaceChildren();
}

// Says in Box what was not done and why, until the next try; the control that failed stays as it
// was, to be used again. A box the page has since redrawn away gives way to a toast.
function showFailure(box, answer, what) {
  const message = `${what} ${unsavedReason(answer)}`;
  if (box && box.isConnected) render(box, noticeHtml("error", message));
  else toast(message);
}

// Sends one change of the library, started from a control inside Holder. When the engine takes
// it, says so where there is something to say and draws the page again with redraw(); when not,
// the page stays as it is and Holder says why.
async function changeLibrary(path, body, holder, failed, done, redraw) {
  const answer = await api("POST", path, body);
  if (!answer.ok) { showFailure(failureBox(holder), answer, failed); return; }
  if (done) toast(done);
  await redraw();
}

// Where the library lives, for the pages that show it.
function libraryFootnote() {
  return html`<p class="small muted" id="backupNote">${icon("info")}Once a day Velmora copies your library into the “backups”
    folder inside its data folder, and keeps the newest seven copies.</p>`;
}

function counted(n, one, many) { return `${n} ${n === 1 ? one : many}`; }
function whole(v) { return Number.isSafeInteger(v) && v >= 0 ? v : null; }

// After the engine has repaired a damaged library at start: what it kept, what came back from the
// daily copy, and where the damaged file is now. An engine that knows nothing of this answers 404,
// and any failure leaves nothing to say.
async function showLibraryStatus() {
  const answer = await api("GET", "/api/library-status");
  if (!answered(answer) || answer.data.recovered !== true) return;
  const status = answer.data;
  const notes = whole(status.offline_notes), jobs = whole(status.saved_jobs), back = whole(status.from_backup);
  const kept = [notes === null ? "" : counted(notes, "note", "notes"), jobs === null ? "" : counted(jobs, "saved job", "saved jobs")].filter(Boolean);
  const copy = text(status, "damaged_copy");
  const box = document.getElementById("libraryNotice");
  render(box, noticeHtml("info", html`<div class="stack" id="repairNotice">
      <p><strong>Your library was damaged, and Velmora repaired it when it started.</strong>${
        kept.length ? ` It kept ${kept.join(" and ")}.` : ""}${
        back > 0 ? ` ${counted(back, "note or saved job", "notes and saved jobs")} came back from the latest daily copy.` : ""}</p>
      ${copy ? html`<p class="small">The damaged file was set aside unchanged as <code>${copy}</code> in Velmora's data folder.</p>` : ""}
      <div><button class="btn secondary small" type="button" id="dismissRepair">${icon("check")}Dismiss</button></div></div>`));
  box.querySelector("#dismissRepair").addEventListener("click", () => {
    box.replaceChildren();
    // The button is gone; focus goes to the page rather than to nowhere.
    document.getElementById("main").focus();
  });
}

async function renderSaved(ctx) {
  await (sessionRead() || loadSession());
  const jobs = records(savedJobs());
  const cards = jobs.map(job => {
    const slug = text(job, "slug");
    const title = text(job, "title") || slug;
    const apply = webAddress(text(job, "apply_url"));
    const saved = text(job, "saved_at");
    // The engine keeps a saved job's badge but not its tags, so the row is there for a badge only.
    return html`<article class="card job saved-job" data-job="${slug}">
      <div class="job-top"><div>${cardTitle(2, html`<a href="#/jobs/${encodeURIComponent(slug)}">${title}</a>`)}
        ${employer(text(job, "employer_name"))}</div></div>
      ${jobFacts(job, fact("bookmark", saved && `Saved ${shortDate(saved)}`))}
      ${text(job, "sponsorship_badge") ? jobBadges(job) : ""}
      <div class="row">${apply ? html`<a class="btn small" href="${apply}" target="_blank" rel="noopener">${icon("external")}Apply</a>` : ""}
        <button class="btn danger small" type="button" data-unsave="${slug}" aria-label="Remove ${title} from saved">${icon("trash")}Remove</button></div>
    </article>`;
  });
  const page = html`${head("Saved jobs", "Kept on this computer, available without a connection")}${jobs.length ? html`<div class="grid">${cards}</div>`
      : html`<div class="card empty">${icon("bookmarkO")}No saved jobs yet. Use <strong>Save</strong> on any job to keep it here.<div class="empty-action"><a class="btn" href="#/jobs">Browse jobs</a></div></div>`}
    ${libraryFootnote()}`;
  if (!ctx.show(page)) return;
  ctx.view.querySelectorAll("[data-unsave]").forEach(button => button.addEventListener("click", () =>
    changeLibrary("/api/saved-jobs/toggle", { slug: button.dataset.unsave }, button.closest("article"),
      "The job was not removed from saved.", "Removed from saved jobs.", () => renderSaved(ctx))));
  focusHeading();
}

// After a delete, removed holds the note, so that the page can offer to put it back.
async function renderNotes(ctx, removed) {
  await (sessionRead() || loadSession());
  const notes = records(offlineNotes());
  const page = html`${head("Notes", "Private notes on this computer, available without a connection")}
    <form class="card stack" id="noteForm" novalidate><h2>New note</h2>
      <label>Title<input id="noteTitle" name="title" maxlength="200" autocomplete="off"></label>
      <label>Note<textarea id="noteBody" name="body"></textarea></label>
      <div id="noteMsg"></div>
      <div><button class="btn" type="submit">${icon("plus")}Add note</button></div></form>${
    removed ? html`<div class="stack" id="noteUndo"><div class="msg ok" role="status">${icon("check")}<div class="row">Note “${text(removed, "title")}” deleted.
      <button class="btn secondary small" type="button" id="undoDelete">${icon("reply")}Undo</button></div></div></div>` : ""}${
    notes.length ? html`<div class="stack" id="notesList">${notes.map(n => html`<article class="card stack note" data-note="${text(n, "id")}">
        <div class="job-top"><div><h3>${text(n, "title")}</h3><div class="small muted">${shortDate(text(n, "created_at"))}</div></div>
        <button class="btn danger small" type="button" data-delete="${text(n, "id")}" aria-label="Delete note ${text(n, "title")}">${icon("trash")}Delete</button></div>
        ${text(n, "body") ? html`<p class="note-body">${text(n, "body")}</p>` : ""}</article>`)}</div>`
      : html`<div class="card empty">${icon("note")}No notes yet.</div>`}
    ${libraryFootnote()}`;
  if (!ctx.show(page)) return;
  const form = ctx.view.querySelector("#noteForm");
  // The form is drawn afresh with every change of the list, and the draft goes back into it.
  restoreDrafts(form);
  form.addEventListener("submit", async e => {
    e.preventDefault();
    const typed = draftsOf(form);
    const answer = await api("POST", "/api/offline-notes", { title: field(form, "title").value, body: field(form, "body").value });
    if (!answer.ok) {
      showFailure(form.querySelector("#noteMsg"), answer, "The note was not added.");
      if (form.isConnected) field(form, "title").focus();
      return;
    }
    forgetDrafts(typed);
    toast("Note added.");
    await renderNotes(ctx);
  });
  ctx.view.querySelectorAll("[data-delete]").forEach(button => button.addEventListener("click", () =>
    changeLibrary("/api/offline-notes/delete", { id: Number(button.dataset.delete) }, button.closest("article"), "The note was not deleted.", "",
      () => renderNotes(ctx, notes.find(n => text(n, "id") === button.dataset.delete) || { title: "" }))));
  const undo = ctx.view.querySelector("#undoDelete");
  if (undo) {
    undo.addEventListener("click", () => changeLibrary("/api/offline-notes", { title: text(removed, "title"), body: text(removed, "body") },
      ctx.view.querySelector("#noteUndo"), "The note was not restored.", "Note restored.", () => renderNotes(ctx)));
    // Focus goes to the way back, not to the page's start.
    undo.focus();
  } else focusHeading();
}
