// About: the version, where the library lives, and where the rest comes from.

async function renderAbout(ctx) {
  const health = await api("GET", "/api/health");
  const version = answered(health) ? text(health.data, "version") : "";
  const page = html`${head("About Velmora")}<div class="card"><dl class="about-facts">
      <dt>Version</dt><dd id="aboutVersion">${version || "Not known"}</dd>
      <dt>Your library</dt><dd>Your saved jobs and notes are kept in the data folder beside the program, or in
        <code>~/.local/share/velmora</code> when that folder is not writable. Once a day a copy goes into its
        <code>backups</code> folder.</dd>
      <dt>Service</dt><dd>Jobs, articles, community posts, scam alerts, courses and your account come from the public Velmora service.</dd>
    </dl></div>`;
  if (ctx.show(page)) focusHeading();
}
