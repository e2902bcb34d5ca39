// Courses.

async function renderCourses(ctx) {
  await content(ctx, { title: "Courses", path: "/courses", draw: drawCourses });
}

function drawCourses(data, show) {
  const courses = records(data, "courses");
  const cards = courses.map(c => {
    const url = webAddress(text(c, "url"));
    return html`<article class="card stack">
      <div class="row">${text(c, "level") ? html`<span class="tag">${text(c, "level")}</span>` : ""}${text(c, "price") ? html`<span class="badge">${text(c, "price")}</span>` : ""}</div>
      ${cardTitle(2, text(c, "title") || "Course")}
      ${employer(text(c, "provider"))}
      <div class="meta">${fact("clock", text(c, "duration"))}${fact("book", text(c, "format"))}${fact("globe", text(c, "language"))}</div>
      ${text(c, "summary") ? html`<p class="muted small">${text(c, "summary")}</p>` : ""}
      ${url ? html`<div><a class="btn secondary small" href="${url}" target="_blank" rel="noopener">${icon("external")}View course</a></div>` : ""}
    </article>`;
  });
  const page = html`${head("Courses", "Language, skills and exam preparation")}${
    courses.length ? html`<div class="grid">${cards}</div>` : html`<div class="card empty">${icon("cap")}No courses listed.</div>`}`;
  return show(page);
}
