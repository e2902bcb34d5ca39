// Home: the welcome, the figures, the latest scam alert, featured jobs and the newest articles.

async function renderHome(ctx) {
  await content(ctx, { title: "Home", path: "/home", draw: drawHome });
}

function drawHome(data, show) {
  const hero = isObject(data.hero) ? data.hero : {};
  const stats = list(data, "stats").filter(s => s && (text(s, "label") || text(s, "value")));
  const jobs = records(data, "featured_jobs");
  const posts = records(data, "latest_posts");
  const alert = isObject(data.latest_alert) ? data.latest_alert : null;
  showJobs(jobs);
  const greeting = isSignedIn() ? `Welcome back, ${userName().split(" ")[0]}.` : "";
  const intro = [greeting, text(hero, "subtitle")].filter(Boolean).join(" ");
  const page = html`<section class="hero"><h1>${text(hero, "title") || "Find your next job"}</h1>
      ${intro ? html`<p>${intro}</p>` : ""}
      <div class="row"><a class="btn" href="#/jobs">${icon("search")}Browse jobs</a><a class="btn secondary" href="#/scam-alerts">${icon("shield")}Scam alerts</a></div></section>
    ${stats.length ? html`<div class="stats">${stats.map(s => html`<div class="stat"><b>${text(s, "value")}</b><span>${text(s, "label")}</span></div>`)}</div>` : ""}
    ${alert ? html`<div class="msg offline">${icon("warn")}<div><strong>Scam alert:</strong> ${text(alert, "title")} <a href="#/scam-alerts">Read more</a></div></div>` : ""}
    ${jobs.length ? html`<section class="stack"><div class="page-head"><h2>Featured jobs</h2><a href="#/jobs">See all jobs</a></div><div class="grid">${jobs.map(j => jobCard(j, 3))}</div></section>` : ""}
    ${posts.length ? html`<section class="stack"><div class="page-head"><h2>From the blog</h2><a href="#/blog">All articles</a></div><div class="grid">${posts.map(p => postCard(p, 3))}</div></section>` : ""}`;
  return show(page);
}
