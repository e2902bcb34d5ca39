// axe-core over every main page, signed out and signed in, at full and half window width, in the
// light and the dark colour scheme. axe's script goes in through the browser's debugging
// channel, which the page's Content-Security-Policy does not govern.
"use strict";

const fs = require("node:fs");
const { startDemo, startVelmora, runSteps, check, openPage } = require("./harness.cjs");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const PAGES = ["#/home", "#/jobs", "#/jobs/backend-engineer-go-berlin", "#/blog", "#/community", "#/scam-alerts",
               "#/courses", "#/saved", "#/notes", "#/account", "#/about", "#/nonsense"];
const WIDTHS = [1340, 670];

runSteps("a11y", async t => {
  const demo = await startDemo();
  t.onCleanup(demo.stop);
  const app = await startVelmora(demo.base);
  t.onCleanup(app.stop);
  const { page, pageErrors } = await openPage(t);

  // Every page at every width in both schemes; the list of violations names page, width and rule.
  const audit = async who => {
    const found = [];
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 860 });
        for (const hash of PAGES) {
          await page.goto(app.url + hash);
          await page.locator("#view h1").first().waitFor();
          await page.locator("#view .skeleton").waitFor({ state: "detached" });
          await page.locator("#copyNote").waitFor({ state: "detached" });
          if (!await page.evaluate(() => typeof window.axe === "object")) await page.evaluate(AXE);
          const violations = await page.evaluate(async () =>
            (await window.axe.run(document, { resultTypes: ["violations"] })).violations
              .map(v => `${v.id} (${v.nodes.length}: ${v.nodes.slice(0, 2).map(n => n.target.join(" ")).join(", ")})`));
          for (const v of violations) found.push(`${who} ${scheme} ${width} ${hash}: ${v}`);
        }
      }
    }
    await page.emulateMedia({ colorScheme: "light" });
    await page.setViewportSize({ width: 1340, height: 860 });
    return found;
  };

  await t.step("no violations on any page while signed out", async () => {
    const found = await audit("signed out");
    check(found.length === 0, `axe found:\n${found.join("\n")}`);
  });

  await t.step("no violations on any page while signed in, with a saved job and a note", async () => {
    await page.goto(app.url + "#/account");
    await page.locator("#loginForm-email").fill("demo@velmora.test");
    await page.locator("#loginForm-password").fill("velmora-demo");
    await page.locator("#loginForm button[type=submit]").click();
    await page.locator("#whoName", { hasText: "Amara Okafor" }).waitFor();
    await page.goto(app.url + "#/jobs");
    await page.locator('.job [data-save="chef-de-partie-london"]').click();
    await page.locator("#savedCount", { hasText: "1" }).waitFor();
    await page.goto(app.url + "#/notes");
    await page.locator("#noteTitle").fill("Visa checklist");
    await page.locator("#noteForm button[type=submit]").click();
    await page.locator(".note").first().waitFor();
    const found = await audit("signed in");
    check(found.length === 0, `axe found:\n${found.join("\n")}`);
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
  });
});
