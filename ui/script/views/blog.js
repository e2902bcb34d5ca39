// Blog: the articles and one article.

// Card titles sit one level under the heading of the list they are in.
function postCard(post, level) {
  const slug = text(post, "slug");
  const title = text(post, "title") || "Untitled";
  const minutes = text(post, "read_minutes");
  return html`<article class="card post stack">
    <div class="meta">${text(post, "category") ? html`<span class="tag">${text(post, "category")}</span>` : ""}
      ${fact(null, shortDate(text(post, "published_at")))}${fact(null, minutes && `${minutes} min read`)}</div>
    ${cardTitle(level, slug ? html`<a href="#/blog/${encodeURIComponent(slug)}">${title}</a>` : title)}
    ${text(post, "excerpt") ? html`<p class="muted small">${text(post, "excerpt")}</p>` : ""}
    ${text(post, "author") ? html`<div class="small muted">By ${text(post, "author")}</div>` : ""}
  </article>`;
}

async function renderBlog(ctx) {
  await content(ctx, { title: "Blog", path: "/blog", draw: (data, show) => drawBlog(ctx, data, show) });
}

function drawBlog(ctx, data, show) {
  const posts = records(data, "posts");
  const slug = ctx.parts[1];
  if (slug) {
    const post = posts.find(p => text(p, "slug") === slug);
    const page = html`${backLink("#/blog", "All articles")}${post
      ? html`<article class="card detail-body"><h1>${text(post, "title")}</h1>
          <div class="meta">${fact("user", text(post, "author"))}${fact(null, shortDate(text(post, "published_at")))}</div>
          ${paragraphs(text(post, "body") || text(post, "excerpt"))}</article>`
      : html`${head("Article not found")}${noticeHtml("info", "This article is no longer on the blog.")}`}`;
    return show(page);
  }
  const page = html`${head("Blog", "Guides and news for working abroad")}${
    posts.length ? html`<div class="grid">${posts.map(p => postCard(p, 2))}</div>` : html`<div class="card empty">${icon("news")}No articles yet.</div>`}`;
  return show(page);
}
