// Parts every view draws: its heading, a link back, the skeleton while it loads, card titles and
// the facts of a meta line; and focus on the heading after a change of page.

function focusHeading() {
  // On the first page of a start focus stays at the document's start, where the skip link is.
  if (!hasNavigated()) return;
  const h = document.querySelector("#view h1");
  if (h) { h.setAttribute("tabindex", "-1"); h.focus({ preventScroll: true }); }
  window.scrollTo(0, 0);
}

function head(title, subtitle, extra) {
  return html`<div class="page-head"><div><h1>${title}</h1>${subtitle ? html`<p>${subtitle}</p>` : ""}</div>${extra}</div>`;
}
function backLink(href, label) { return html`<a class="back" href="${href}">${icon("back")}${label}</a>`; }
function skeleton(title, back) {
  return html`${back}${head(title)}<div class="skeleton" aria-hidden="true"><div class="card sk"></div><div class="card sk"></div><div class="card sk"></div></div>`;
}

function cardTitle(level, inner) {
  return level === 2 ? html`<h2 class="card-title">${inner}</h2>` : html`<h3 class="card-title">${inner}</h3>`;
}

function employer(name) { return name ? html`<div class="employer">${name}</div>` : ""; }

// One item of a meta line, after its icon where it has one; nothing where the value is empty.
function fact(name, value) { return value ? html`<span>${name ? icon(name) : ""}${value}</span>` : ""; }
