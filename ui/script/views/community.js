// Community: the posts, and the form to write one when signed in.

function communityPost(post) {
  const author = isObject(post.author) ? post.author : { name: text(post, "author") };
  const name = text(author, "name") || "Member";
  const replies = text(post, "replies");
  return html`<article class="card stack community-post">
    <div class="who"><span class="avatar" aria-hidden="true">${initials(name)}</span><div class="who-text">
      <div class="who-name">${name}</div><div class="small muted">${[text(author, "country"), shortDate(text(post, "created_at"))].filter(Boolean).join(" · ")}</div></div>
      ${text(post, "tag") ? html`<span class="tag post-tag">${text(post, "tag")}</span>` : ""}</div>
    ${text(post, "title") ? cardTitle(2, text(post, "title")) : ""}
    ${text(post, "body") ? html`<p class="post-body">${text(post, "body")}</p>` : ""}
    <div class="meta">${fact("reply", replies && `${replies} replies`)}${fact("heart", text(post, "likes"))}</div>
  </article>`;
}

async function renderCommunity(ctx, flash) {
  await content(ctx, {
    title: "Community", path: "/community",
    // After a post, focus goes to the message that says it is live.
    focus: flash ? () => { const m = document.getElementById("postDone"); if (m) m.focus(); else focusHeading(); } : null,
    draw: (data, show) => drawCommunity(ctx, data, show, flash),
  });
}

function drawCommunity(ctx, data, show, flash) {
  const posts = records(data, "posts");
  const composer = isSignedIn()
    ? html`<form class="card stack" id="postForm" novalidate><h2>Share with the community</h2>
        <label>Title<input name="title" id="postTitle" maxlength="160" autocomplete="off"></label>
        <label>Message<textarea name="body" id="postBody" maxlength="4000"></textarea></label>
        <div id="postMsg"></div>
        <div><button class="btn" type="submit" id="postSubmit">${icon("send")}Post</button></div></form>`
    : html`<div class="msg info">${icon("info")}<div><a href="#/account">Sign in</a> to ask a question or share your experience.</div></div>`;
  const page = html`${head("Community", "Questions and experiences from people moving for work")}${flash}${composer}${
    posts.length ? html`<div class="stack">${posts.map(communityPost)}</div>` : html`<div class="card empty">${icon("comments")}No posts yet. Be the first.</div>`}`;
  if (!show(page)) return false;
  const form = ctx.view.querySelector("#postForm");
  if (form) {
    // The page is drawn again when the service's list replaces the stored one, and the draft goes back in.
    restoreDrafts(form);
    form.addEventListener("submit", async e => {
      e.preventDefault();
      const submit = form.querySelector("#postSubmit");
      submit.disabled = true;
      const typed = draftsOf(form);
      const answer = await api("POST", "/api/v1/community", { title: field(form, "title").value.trim(), body: field(form, "body").value.trim() });
      submit.disabled = false;
      if (answer.ok) {
        forgetDrafts(typed);
        await renderCommunity(ctx, html`<div id="postDone" tabindex="-1">${serviceNotice("ok", answer.data, "Your post is live.")}</div>`);
        return;
      }
      if (answer.status === 401) await loadSession();
      showFormError(form, form.querySelector("#postMsg"), answer, "Your post could not be published.");
    });
  }
  return true;
}
