// The page's Content-Security-Policy: served with the hashes of the page's own inline script and
// style, enforced, and never in the way of the interface itself on any view.
"use strict";

const crypto = require("node:crypto");
const { startDemo, startVelmora, runSteps, check, openPage } = require("./harness.cjs");

const sha256 = text => `'sha256-${crypto.createHash("sha256").update(text, "utf8").digest("base64")}'`;
const inline = (page, tag) => [...page.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, "g"))].map(m => m[1]);

runSteps("policy", async t => {
  const demo = await startDemo();
  t.onCleanup(demo.stop);
  const app = await startVelmora(demo.base);
  t.onCleanup(app.stop);
  const { page, pageErrors } = await openPage(t);
  const refusals = [];
  page.on("console", m => { if (/Content.Security.Policy/i.test(m.text())) refusals.push(m.text()); });
  // Installed before the page's own script runs, so that a refusal during start-up is seen too.
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", e => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  const violations = () => page.evaluate(() => window.__violations);

  await t.step("the served page carries a policy naming its own script and style by hash", async () => {
    const served = await (await fetch(app.url)).text();
    const meta = served.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/);
    check(meta, "no Content-Security-Policy meta element in the served page");
    const policy = Object.fromEntries(meta[1].split(";").map(d => d.trim().split(/\s+/)).map(([name, ...sources]) => [name, sources.join(" ")]));
    check(served.indexOf(meta[0]) < served.indexOf("<style>"), "the policy comes after the page's style, which it then does not cover");
    check(policy["script-src"] === inline(served, "script").map(sha256).join(" "), `script-src ${policy["script-src"]} is not the script's hash`);
    check(policy["style-src"] === inline(served, "style").map(sha256).join(" "), `style-src ${policy["style-src"]} is not the style's hash`);
    for (const [name, sources] of [["default-src", "'none'"], ["connect-src", "'self'"], ["object-src", "'none'"], ["base-uri", "'none'"]]) {
      check(policy[name] === sources, `${name} is ${policy[name]}, not ${sources}`);
    }
    check(!/\son[a-z]+\s*=/i.test(served), "the page has an inline event handler attribute");
  });

  await t.step("every view, form and library page works without a refusal", async () => {
    await page.goto(app.url);
    await page.getByRole("heading", { level: 1, name: "Work abroad with employers who sponsor your visa" }).waitFor();
    for (const hash of ["#/jobs", "#/jobs/backend-engineer-go-berlin", "#/blog", "#/community", "#/scam-alerts", "#/courses",
                        "#/account", "#/account/register", "#/account/code", "#/saved", "#/notes", "#/about", "#/jobs/no-such-job"]) {
      await page.goto(app.url + hash);
      await page.locator("#view h1").first().waitFor();
      await page.locator("#view .spinner").waitFor({ state: "detached" });
    }
    await page.goto(app.url + "#/blog");
    await page.locator("#view .post .card-title a").first().click();
    await page.locator("#view article.detail-body h1").waitFor();
    await page.goto(app.url + "#/jobs");
    await page.locator("#q").fill("nurse");
    await page.keyboard.press("Enter");
    await page.getByText("1 open role for “nurse”").waitFor();
    await page.locator("#view [data-save]").first().click();
    await page.locator("#view [data-save][aria-pressed=true]").waitFor();
    await page.goto(app.url + "#/notes");
    await page.locator("#noteTitle").fill("Visa papers");
    await page.locator("#noteForm button[type=submit]").click();
    await page.locator(".note").first().waitFor();
    await page.goto(app.url + "#/account");
    await page.locator("#loginForm-email").fill("demo@velmora.test");
    await page.locator("#loginForm-password").fill("velmora-demo");
    await page.locator("#loginForm button[type=submit]").click();
    await page.locator("#whoName", { hasText: "Amara Okafor" }).waitFor();
    await page.goto(app.url + "#/account");
    await page.getByRole("heading", { level: 1, name: "Your account" }).waitFor();
    check((await violations()).length === 0, `refused: ${(await violations()).join("; ")}`);
    check(refusals.length === 0, `console: ${refusals.join("; ")}`);
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
  });

  await t.step("the style, the logo and the icon font load under the policy", async () => {
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return {
        font: [...document.fonts].some(f => f.family.replace(/"/g, "") === "FontAwesome" && f.status === "loaded"),
        logo: document.querySelector(".brand img").naturalWidth,
        sidebar: getComputedStyle(document.querySelector(".sidebar")).position,
      };
    });
    check(loaded.font, "the icon font did not load");
    check(loaded.logo > 0, "the logo did not load");
    check(loaded.sidebar === "sticky", `the page's style was not applied (sidebar position ${loaded.sidebar})`);
  });

  await t.step("a script the page did not ship is refused, and the refusal is seen", async () => {
    await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__ran = true";
      document.body.append(script);
    });
    await page.waitForFunction(() => window.__violations.some(v => v.startsWith("script-src")));
    check(await page.evaluate(() => window.__ran) === undefined, "an inserted inline script ran");
  });
});
