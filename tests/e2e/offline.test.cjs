// The service hanging and then gone, seen through a relay the test controls: pages the engine
// keeps show their stored copy at once with its age, the service's answer replaces it, a saved
// job's detail reads offline, also when the page starts on it, a job that is not saved has no
// copy, a search runs over the stored list, and one indicator says offline.
"use strict";

const path = require("node:path");
const { startBehindRelay, runSteps, check } = require("./harness.cjs");

const SAVED = { slug: "backend-engineer-go-berlin", title: "Backend Engineer (Go)",
  detail: "Blue Card and family visas handled by a relocation agency" };
const UNSAVED = "data-analyst-amsterdam";

runSteps("offline", async t => {
  const { demo, relay, app, page, pageErrors } = await startBehindRelay(t);
  const nav = name => page.locator(`nav.main a[data-nav="${name}"]`);
  const shot = file => page.screenshot({ path: path.join(t.artifacts, file) });

  await t.step("saving a job asks for its detail once the save is answered", async () => {
    await page.goto(app.url + "#/jobs");
    await page.locator(".job").nth(11).waitFor();
    const order = [];
    page.on("request", r => { if (/\/api\/(saved-jobs\/toggle|v1\/jobs\/)/.test(r.url())) order.push(new URL(r.url()).pathname); });
    const detail = page.waitForRequest(r => r.url().endsWith(`/api/v1/jobs/${SAVED.slug}`) && r.method() === "GET");
    await page.locator(`.job [data-save="${SAVED.slug}"]`).click();
    await detail;
    await page.locator(`[data-save="${SAVED.slug}"][aria-pressed="true"]`).waitFor();
    check(order[0] === "/api/saved-jobs/toggle", `the detail was asked before the save: ${order.join(", ")}`);
  });

  await t.step("with the service hanging, Jobs shows its stored copy with its age at once", async () => {
    await nav("home").click();
    await page.locator(".job").first().waitFor();
    relay.hang();
    const started = Date.now();
    await nav("jobs").click();
    const note = page.locator("#copyNote");
    await note.waitFor();
    await page.locator(".job").nth(11).waitFor();
    const took = Date.now() - started;
    check(took < 800, `the stored copy took ${took} ms`);
    check(/Offline copy, updated (just now|\d+ minutes? ago)$/.test((await note.innerText()).trim()), `label: ${await note.innerText()}`);
    check(Boolean(await note.locator("time").getAttribute("title")), "the exact time is in the label's tooltip");
    await shot("01-jobs-offline-label.png");
  });

  await t.step("the service's list replaces the copy when it answers again", async () => {
    relay.resume();
    await page.locator("#copyNote").waitFor({ state: "detached" });
    check(await page.locator(".job").count() === 12, "the fresh list shows the twelve jobs");
    check(!await page.locator("#netPill.on").count(), "no offline indicator while the service answers");
  });

  // The page starts before it has read which jobs are saved: the engine says the detail is kept.
  await t.step("a saved job's detail, the first page of a start with the service hanging, shows its copy at once", async () => {
    await page.goto("about:blank");
    relay.hang();
    const started = Date.now();
    await page.goto(app.url + `#/jobs/${SAVED.slug}`);
    await page.getByText(SAVED.detail).waitFor();
    await page.locator("#copyNote").waitFor();
    const took = Date.now() - started;
    check(took < 3000, `the stored detail took ${took} ms`);
    relay.resume();
    await page.locator("#copyNote").waitFor({ state: "detached" });
  });

  await t.step("with the service gone, the saved job's full detail opens from the store", async () => {
    await demo.stop();
    await nav("saved").click();
    await page.getByRole("link", { name: SAVED.title }).click();
    await page.getByRole("heading", { level: 1, name: SAVED.title }).waitFor();
    await page.getByText(SAVED.detail).waitFor();
    await page.locator("#copyNote").waitFor();
    await page.locator("#netPill.on").waitFor();
    await shot("02-saved-job-detail-offline.png");
  });

  await t.step("a job that is not saved has no copy: the engine answers 504 and the page offers to try again", async () => {
    const asked = page.waitForResponse(r => r.url().endsWith(`/api/v1/jobs/${UNSAVED}`)
      && /only-if-cached/.test(r.request().headers()["cache-control"] || ""));
    await page.goto(app.url + `#/jobs/${UNSAVED}`);
    check((await asked).status() === 504, `the engine answered ${(await asked).status()} from its store`);
    await page.locator("#retryBtn").waitFor();
    await page.getByText("Velmora live server is offline right now.").waitFor();
    await page.locator("#view").getByRole("link", { name: "saved jobs" }).waitFor();
    check(!await page.locator("#copyNote").count(), "a copy is shown for a job that is not saved");
    await page.locator("#netPill.on").waitFor();
  });

  await t.step("a search on Jobs runs over the stored list and says so", async () => {
    await nav("jobs").click();
    await page.locator(".job").nth(11).waitFor();
    await page.locator("#q").fill("berlin");
    await page.keyboard.press("Enter");
    await page.locator("#copyNote", { hasText: "Searched the offline copy" }).waitFor();
    await page.getByText("in the offline copy for “berlin”").waitFor();
    const titles = await page.locator(".job .card-title").allInnerTexts();
    check(titles.length > 0 && titles.length < 12, `the search kept ${titles.length} of twelve jobs`);
    check(titles.includes(SAVED.title), `the Berlin job is among ${titles.join(", ")}`);
  });

  await t.step("one offline indicator stays on across pages until the service answers", async () => {
    for (const name of ["notes", "home", "saved", "blog", "jobs"]) {
      await nav(name).click();
      await page.locator("#view h1").first().waitFor();
      check(await page.locator("#netPill.on").count() === 1, `offline indicator on ${name}`);
    }
    await page.emulateMedia({ colorScheme: "dark" });
    await page.locator("#copyNote").waitFor();
    await shot("03-jobs-offline-dark.png");
    await page.emulateMedia({ colorScheme: "light" });
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
  });
});
