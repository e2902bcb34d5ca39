// The window behaves as a desktop app's: with the service hanging, the library pages draw at once
// from the engine's store while the sign-in is checked with the service, whose answer updates the
// page when it finally comes.
"use strict";

const { startDemo, startVelmora, startRelay, runSteps, check, openPage } = require("./harness.cjs");

const USER = { email: "demo@velmora.test", password: "velmora-demo", name: "Amara Okafor" };
const RENAMED = "Amara Okafor-Mensah";
const SLUG = "chef-de-partie-london";
const NOTE = { noteTitle: "Bank letter" };

runSteps("desktop", async t => {
  const demo = await startDemo();
  t.onCleanup(demo.stop);
  const relay = await startRelay(Number(new URL(demo.base).port));
  t.onCleanup(relay.close);
  const app = await startVelmora(relay.base);
  t.onCleanup(app.stop);
  const { page, pageErrors } = await openPage(t);
  const nav = name => page.locator(`nav.main a[data-nav="${name}"]`);

  await t.step("signed in, with a note in the library", async () => {
    await page.goto(app.url + "#/account");
    await page.locator("#loginForm-email").fill(USER.email);
    await page.locator("#loginForm-password").fill(USER.password);
    await page.locator("#loginForm button[type=submit]").click();
    await page.locator("#whoName", { hasText: USER.name }).waitFor();
    await nav("notes").click();
    await page.locator("#noteTitle").fill(NOTE.noteTitle);
    await page.locator("#noteForm button[type=submit]").click();
    await page.locator(".note").first().waitFor();
  });

  await t.step("with the service hanging, Saved and Notes are drawn from the store within 500 ms", async () => {
    await nav("jobs").click();
    await page.locator(`.job [data-save="${SLUG}"]`).click();
    await page.locator("#savedCount", { hasText: "1" }).waitFor();
    relay.hang();
    for (const [name, shown] of [["saved", `.saved-job[data-job="${SLUG}"]`], ["notes", `.note:has(h3:text-is("${NOTE.noteTitle}"))`]]) {
      await nav(name).click();
      await page.locator(shown).waitFor();
      const started = Date.now();
      await page.reload({ waitUntil: "commit" });
      await page.locator(shown).waitFor();
      await page.locator("#whoName", { hasText: USER.name }).waitFor();
      const took = Date.now() - started;
      check(took < 500, `${name} took ${took} ms to show its content with the service hanging`);
    }
    await t.shot(page, "02-notes-service-hanging.png");
  });

  await t.step("when the service answers, its user is shown, and the note being typed keeps its focus", async () => {
    await page.locator("#noteTitle").focus();
    await page.keyboard.type("Half a tho");
    relay.resume(line => line.startsWith("GET /api/v1/me ")
      ? { status: 200, body: { success: true, user: { id: 1, name: RENAMED, email: USER.email } } } : null);
    await page.locator("#whoName", { hasText: RENAMED }).waitFor();
    const focus = await page.evaluate(() => ({ id: document.activeElement.id, value: document.activeElement.value }));
    check(focus.id === "noteTitle" && focus.value === "Half a tho", `after the refresh focus is on ${JSON.stringify(focus)}`);
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
  });
});
