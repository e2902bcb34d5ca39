// A service whose every text is hostile markup: script elements, event handler attributes, quotes
// that close attributes, javascript: links. Every page must show each text as text, build no
// element from it, run none of it, and link only to web, mail and phone addresses.
"use strict";

const http = require("node:http");
const { startVelmora, runSteps, check, openPage } = require("./harness.cjs");

const ATTACK = `<script>window.__pwned=1</script><img src=x onerror="window.__pwned=2;alert(2)">"><svg onload="window.__pwned=3"></svg>'><u>u</u>`;
// What a member holds: its name, so that the page shows which text is where, then the attack.
const t = name => `${name} ${ATTACK}`;
const JS_LINK = "javascript:window.__pwned='link';alert('link')";
// A web address that tries to leave its attribute; it must arrive in href exactly as sent.
const QUOTED_LINK = `https://jobs.example.test/apply?x="><script>window.__pwned='href'</script>`;

const job = (slug, applyUrl) => ({
  slug, title: t(`title ${slug}`), employer_name: t("employer"), city: t("city"), country: t("country"),
  salary: t("salary"), employment_type: t("type"), summary: t("summary"), sponsorship_badge: t("badge"),
  tags: [t("tag")], apply_url: applyUrl, posted_at: t("posted"),
  description: `${t("paragraph one")}\n\n${t("paragraph two")}`,
  responsibilities: [t("duty")], requirements: [t("requirement")], benefits: [t("benefit")],
});
const JOBS = [job("js-link", JS_LINK), job("quoted-link", QUOTED_LINK)];
const POST = { slug: "post", title: t("post title"), excerpt: t("excerpt"), body: t("post body"), author: t("author"),
  category: t("category"), published_at: t("published"), read_minutes: t("minutes") };
const USER = { name: t("user name"), email: t("user email"), country: t("user country"), joined_at: t("joined") };

const ANSWERS = {
  "GET /home": [200, { hero: { title: t("hero"), subtitle: t("subtitle") }, stats: [{ label: t("stat label"), value: t("stat value") }],
    featured_jobs: JOBS, latest_posts: [POST], latest_alert: { title: t("latest alert") } }],
  "GET /jobs": [200, { jobs: JOBS, total: 2 }],
  "GET /jobs/js-link": [200, { job: JOBS[0] }],
  "GET /jobs/quoted-link": [200, { job: JOBS[1] }],
  "GET /jobs/withdrawn": [410, { message: t("error message"), errors: { reason: [t("error detail")] } }],
  "GET /blog": [200, { posts: [POST] }],
  "GET /community": [200, { posts: [{ title: t("community title"), body: t("community body"), tag: t("community tag"),
    author: { name: t("member"), country: t("member country") }, created_at: t("created"), replies: t("replies"), likes: t("likes") }] }],
  "GET /scam-alerts": [200, { alerts: [{ title: t("alert title"), summary: t("alert summary"), severity: t("severity"),
    region: t("region"), reported_at: t("reported"), red_flags: [t("red flag")], advice: t("advice") }] }],
  "GET /courses": [200, { courses: [
    { title: t("course title"), provider: t("provider"), level: t("level"), price: t("price"), duration: t("duration"),
      format: t("format"), language: t("language"), summary: t("course summary"), url: JS_LINK },
    { title: t("second course"), url: QUOTED_LINK }] }],
  "POST /auth/login": [200, { token: "hostile-token", user: USER, message: t("welcome") }],
  "GET /me": [200, { success: true, user: USER }],
};

runSteps("hostile", async steps => {
  const service = http.createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      const [status, body] = ANSWERS[`${req.method} ${req.url.replace(/^\/api\/v1/, "").replace(/\?.*/, "")}`] || [404, { message: "No such page." }];
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    });
  });
  await new Promise(resolve => service.listen(0, "127.0.0.1", resolve));
  steps.onCleanup(() => new Promise(resolve => service.close(resolve)));
  const app = await startVelmora(`http://127.0.0.1:${service.address().port}/api/v1`);
  steps.onCleanup(app.stop);
  const { page, pageErrors } = await openPage(steps);
  const dialogs = [];
  page.on("dialog", dialog => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
  const consoleErrors = [];
  // The service's error answers are logged as failed loads; anything else is a finding.
  page.on("console", message => {
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) consoleErrors.push(message.text());
  });

  // The page shows each named text whole and as text; nothing it holds became an element, no link
  // leads to a script, and no script from the service ran.
  const expectShown = async (hash, names) => {
    await page.goto(app.url + hash);
    await page.locator("#view h1").first().waitFor();
    for (const name of names) await page.getByText(t(name)).first().waitFor();
    const found = await page.evaluate(() => ({
      elements: [...document.querySelectorAll("script, img, svg, u")]
        .filter(e => !(e.tagName === "SCRIPT" && !e.closest("#view")) && !(e.tagName === "IMG" && e.closest(".brand")))
        .map(e => e.outerHTML.slice(0, 80)),
      links: [...document.querySelectorAll("a[href]")].filter(a => !/^(https?|mailto|tel):$/.test(a.protocol)).map(a => a.getAttribute("href")),
      pwned: window.__pwned,
    }));
    check(found.elements.length === 0, `${hash}: elements built from service text: ${found.elements.join(" | ")}`);
    check(found.links.length === 0, `${hash}: links to other schemes: ${found.links.join(" | ")}`);
    check(found.pwned === undefined, `${hash}: service text ran as script (${found.pwned})`);
  };

  await steps.step("home, jobs, a searched list and both job details show every text as text", async () => {
    await expectShown("#/home", ["hero", "subtitle", "stat label", "stat value", "latest alert", "title js-link",
      "employer", "city", "salary", "type", "summary", "badge", "tag", "post title", "excerpt", "author", "category"]);
    await expectShown("#/jobs", ["title js-link", "title quoted-link", "employer", "summary", "badge", "tag"]);
    await page.goto(app.url + "#/jobs?q=" + encodeURIComponent(ATTACK));
    await page.getByText(`for “${ATTACK}”`).waitFor();
    await expectShown("#/jobs?q=" + encodeURIComponent(t("query")), ["query"]);
    await expectShown("#/jobs/js-link", ["title js-link", "employer", "paragraph one", "paragraph two", "duty", "requirement", "benefit"]);
    check(await page.locator("#view a", { hasText: "Apply on employer site" }).count() === 0, "a javascript: apply link is offered");
    await expectShown("#/jobs/quoted-link", ["title quoted-link"]);
    const apply = page.locator("#view a", { hasText: "Apply on employer site" });
    check(await apply.getAttribute("href") === QUOTED_LINK, `the apply link is ${await apply.getAttribute("href")}`);
    await expectShown("#/jobs/withdrawn", ["error message", "error detail"]);
  });

  await steps.step("blog, an article, community, scam alerts and courses show every text as text", async () => {
    await expectShown("#/blog", ["post title", "excerpt", "author", "category", "minutes"]);
    await expectShown("#/blog/post", ["post title", "post body", "author"]);
    await expectShown("#/community", ["community title", "community body", "community tag", "member", "member country", "replies", "likes"]);
    await expectShown("#/scam-alerts", ["alert title", "alert summary", "severity", "region", "red flag", "advice"]);
    await expectShown("#/courses", ["course title", "provider", "level", "price", "duration", "format", "language", "course summary", "second course"]);
    const links = page.locator("#view a", { hasText: "View course" });
    check(await links.count() === 1, `${await links.count()} course links for one web address and one javascript: address`);
    check(await links.getAttribute("href") === QUOTED_LINK, `the course link is ${await links.getAttribute("href")}`);
  });

  await steps.step("a saved hostile job and a hostile note read as text in the library", async () => {
    await expectShown("#/jobs/quoted-link", ["title quoted-link"]);
    await page.locator('#view [data-save="quoted-link"]').click();
    await page.locator('#view [data-save="quoted-link"][aria-pressed="true"]').waitFor();
    await expectShown("#/saved", ["title quoted-link", "employer", "salary", "badge"]);
    check(await page.locator(".saved-job a", { hasText: "Apply" }).getAttribute("href") === QUOTED_LINK, "the saved apply link changed");
    await page.goto(app.url + "#/notes");
    await page.locator("#noteTitle").fill(t("note title"));
    await page.locator("#noteBody").fill(t("note body"));
    await page.locator("#noteForm button[type=submit]").click();
    await page.locator(".note").first().waitFor();
    await expectShown("#/notes", ["note title", "note body"]);
  });

  await steps.step("a signed-in user's hostile name and details read as text", async () => {
    await page.goto(app.url + "#/account");
    await page.locator("#loginForm-email").fill("someone@velmora.test");
    await page.locator("#loginForm-password").fill("hostile-password");
    await page.locator("#loginForm button[type=submit]").click();
    await page.locator("#whoName", { hasText: t("user name") }).waitFor();
    await expectShown("#/account", ["user name", "user email", "user country"]);
  });

  await steps.step("no dialog opened and no script error or refusal was reported", async () => {
    check(dialogs.length === 0, `dialogs: ${dialogs.join("; ")}`);
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
    check(consoleErrors.length === 0, `console errors: ${consoleErrors.join("; ")}`);
  });
});
