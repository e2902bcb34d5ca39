// One journey with the keyboard alone: skip link, sign-in (and leaving the code step with
// Escape), a job, saving it, a note added and deleted, About, sign-out. After every step focus
// must be on a visible element of the page, never dropped to the document's body.
"use strict";

const { startDemo, startVelmora, runSteps, check, openPage } = require("./harness.cjs");

runSteps("keyboard", async t => {
  const demo = await startDemo();
  t.onCleanup(demo.stop);
  const app = await startVelmora(demo.base);
  t.onCleanup(app.stop);
  const { page, pageErrors } = await openPage(t);

  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return null;
    const box = el.getBoundingClientRect();
    return { visible: box.width > 0 && box.height > 0, id: el.id, tag: el.tagName.toLowerCase(),
      text: (el.getAttribute("aria-label") || el.innerText || "").trim().slice(0, 60) };
  });
  // Focus must be on a visible element that Test accepts.
  const expectFocus = async (test, what) => {
    const deadline = Date.now() + 5000;
    let now = null;
    while (Date.now() < deadline) {
      now = await focused();
      if (now && now.visible && test(now)) return;
      await page.waitForTimeout(50);
    }
    throw new Error(`focus should be on ${what}, is on ${JSON.stringify(now) || "the body"}`);
  };
  // Presses Tab until the element is focused, as a keyboard user would.
  const tabTo = async (selector, limit = 80) => {
    const target = page.locator(selector).first();
    await target.waitFor();
    for (let i = 0; i < limit; i++) {
      if (await target.evaluate(el => el === document.activeElement)) return;
      await page.keyboard.press("Tab");
    }
    throw new Error(`Tab never reached ${selector}`);
  };

  await t.step("the skip link moves focus to the main region and leaves the page where it is", async () => {
    const checks = [];
    page.on("request", r => { if (/\/api\/session\?refresh=1$/.test(r.url())) checks.push(r.url()); });
    const checked = page.waitForResponse(r => /\/api\/session\?refresh=1$/.test(r.url()));
    await page.goto(app.url + "#/jobs");
    await page.locator(".job").first().waitFor();
    await page.locator("#whoName").waitFor();
    await checked;
    check(checks.length === 1, `the sign-in was checked with the service ${checks.length} times at start`);
    await page.keyboard.press("Tab");
    await expectFocus(f => f.text === "Skip to content", "the skip link");
    await page.keyboard.press("Enter");
    await expectFocus(f => f.id === "main", "the main region");
    check(page.url().endsWith("#/jobs"), `the address changed to ${page.url()}`);
  });

  await t.step("an unknown address and a removed job get views of their own, with nothing to retry", async () => {
    for (const [hash, heading] of [["#/constructor", "Page not found"], ["#/nonsense", "Page not found"], ["#/jobs/no-such-job", "This job is no longer listed"]]) {
      await page.goto(app.url + hash);
      await page.getByRole("heading", { level: 1, name: heading }).waitFor();
      check(await page.locator("#retryBtn").count() === 0, `${hash} offers to try again`);
    }
  });

  await t.step("Escape leaves the e-mail code step for the address form", async () => {
    await page.goto(app.url + "#/account/code");
    await expectFocus(f => f.id === "codeRequestForm-email", "the address field");
    await page.keyboard.type("demo@velmora.test");
    await page.keyboard.press("Enter");
    await expectFocus(f => f.id === "codeVerifyForm-code", "the code field");
    await page.keyboard.press("Escape");
    await expectFocus(f => f.id === "codeRequestForm-email", "the address field again");
  });

  await t.step("sign in with the password", async () => {
    await tabTo("#tab-signin");
    await page.keyboard.press("Enter");
    await expectFocus(f => f.id === "loginForm-email", "the e-mail field");
    await page.keyboard.type("demo@velmora.test");
    await page.keyboard.press("Tab");
    await page.keyboard.type("velmora-demo");
    await page.keyboard.press("Enter");
    await page.locator("#whoName", { hasText: "Amara Okafor" }).waitFor();
    await expectFocus(f => f.tag === "h1", "Home's heading");
  });

  await t.step("open a job from the list and save it", async () => {
    await tabTo('nav.main a[data-nav="jobs"]');
    await page.keyboard.press("Enter");
    await expectFocus(f => f.tag === "h1" && f.text === "Jobs", "the Jobs heading");
    await tabTo('.job a[href="#/jobs/backend-engineer-go-berlin"]');
    await page.keyboard.press("Enter");
    await expectFocus(f => f.tag === "h1" && f.text === "Backend Engineer (Go)", "the job's heading");
    await tabTo('[data-save="backend-engineer-go-berlin"]');
    await page.keyboard.press("Enter");
    await page.locator('[data-save="backend-engineer-go-berlin"][aria-pressed="true"]').waitFor();
    await expectFocus(f => f.text.startsWith("Remove from saved"), "the pressed save button");
  });

  await t.step("add a note, delete it, and land on its undo", async () => {
    await tabTo('nav.main a[data-nav="notes"]');
    await page.keyboard.press("Enter");
    await expectFocus(f => f.tag === "h1" && f.text === "Notes", "the Notes heading");
    await tabTo("#noteTitle");
    await page.keyboard.type("Relocation budget");
    await tabTo("#noteForm button[type=submit]");
    await page.keyboard.press("Enter");
    await page.locator(".note", { hasText: "Relocation budget" }).waitFor();
    await expectFocus(f => f.tag !== "body", "the page after adding");
    await tabTo('[data-delete]');
    await page.keyboard.press("Enter");
    await page.locator(".note").waitFor({ state: "detached" });
    await expectFocus(f => f.id === "undoDelete", "the undo button");
    await page.keyboard.press("Enter");
    await page.locator(".note", { hasText: "Relocation budget" }).waitFor();
    await expectFocus(f => f.tag === "h1", "the Notes heading after undo");
  });

  await t.step("About is reached from the side bar", async () => {
    await tabTo('nav.main a[data-nav="about"]');
    await page.keyboard.press("Enter");
    await expectFocus(f => f.tag === "h1" && f.text === "About Velmora", "the About heading");
  });

  await t.step("sign out", async () => {
    await tabTo("#signOutBtn");
    await page.keyboard.press("Enter");
    await page.locator("#whoName", { hasText: "Not signed in" }).waitFor();
    await expectFocus(f => f.tag === "h1", "the page's heading after signing out");
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
  });
});
