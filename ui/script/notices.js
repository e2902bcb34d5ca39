// What the page tells the user: notices, error answers on forms and beside them, toasts, and
// the live region screen readers hear.

function field(form, name) { return form.elements.namedItem(name); }

// The field messages of an error answer: [field, [message, ...]] with the non-empty texts only.
function fieldErrors(data) {
  const errors = data && isObject(data.errors) ? data.errors : {};
  return Object.entries(errors).map(([key, value]) =>
    [key, (Array.isArray(value) ? value : [value]).filter(v => typeof v === "string" && v.trim()).map(v => v.trim())]);
}

// An error object from the engine or the service, as one readable message with its field details.
function errorHtml(answer, fallback, shownFields = new Set()) {
  const message = text(answer.data, "message") || text(answer.data, "error") || fallback;
  const details = fieldErrors(answer.data).filter(([key]) => !shownFields.has(key))
    .flatMap(([, messages]) => messages).filter(d => d !== message);
  return noticeHtml(isOffline(answer) ? "offline" : "error", html`<span class="msg-text">${message}</span>${
    details.length ? html`<ul>${details.map(d => html`<li>${d}</li>`)}</ul>` : ""}`, "alert");
}
// Shows an error answer on a form: each field the service named gets its own message under it,
// the rest goes into the summary.
function showFormError(form, box, answer, fallback) {
  clearFieldErrors(form);
  const shown = new Set();
  for (const [key, messages] of fieldErrors(answer.data)) {
    const input = field(form, key);
    if (!input || !input.id || !messages.length) continue;
    input.setAttribute("aria-invalid", "true");
    const note = document.createElement("span");
    note.className = "field-error";
    note.id = input.id + "-error";
    note.textContent = messages[0];
    input.setAttribute("aria-describedby", note.id);
    input.insertAdjacentElement("afterend", note);
    shown.add(key);
  }
  render(box, errorHtml(answer, fallback, shown));
  const invalid = form.querySelector('[aria-invalid="true"]');
  if (invalid) invalid.focus();
}
function clearFieldErrors(form) {
  form.querySelectorAll(".field-error").forEach(e => e.remove());
  form.querySelectorAll("[aria-invalid]").forEach(i => { i.removeAttribute("aria-invalid"); i.removeAttribute("aria-describedby"); });
}

const NOTICE_ICONS = { ok: "check", info: "info", error: "error", offline: "wifi" };

function noticeHtml(kind, message, role = kind === "error" ? "alert" : "status") {
  return html`<div class="msg ${kind}" role="${role}">${icon(NOTICE_ICONS[kind])}<div>${message}</div></div>`;
}
// The service's own message where it gave one.
function serviceNotice(kind, data, fallback) { return noticeHtml(kind, text(data, "message") || fallback); }

function toast(message) {
  const box = document.getElementById("toasts");
  const el = document.createElement("div");
  el.className = "toast";
  el.textContent = message;
  box.appendChild(el);
  while (box.children.length > 2) box.firstElementChild.remove();
  setTimeout(() => el.remove(), 2600);
}

// Screen readers hear what the page is doing through one region that is always in the document.
function announce(message) {
  const region = document.getElementById("announce");
  if (region.textContent === message) region.textContent = "";
  region.textContent = message;
}
