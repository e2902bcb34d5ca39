// The window behaves as a desktop app's: About tells the engine's version and where the library
// is kept; a reload keeps the text being typed into a form, never a password, until it is sent;
// and with the service hanging, the library pages draw at once from the engine's store while the
// sign-in is checked with the service, whose answer updates the page when it finally comes.
"use strict";

const { startBehindRelay, runSteps, check } = require("./harness.cjs");

const USER = { email: "demo@velmora.test", password: "velmora-demo", name: "Amara Okafor" };
const RENAMED = "Amara Okafor-Mensah";
const SECRET = "never-kept-4711";
const SLUG = "chef-de-partie-london";
const NOTE = { noteTitle: "Bank letter", noteBody: "Ask for the stamped copy.\nTwo originals." };

runSteps("desktop", async t => {
  const { relay, app, page, pageErrors } = await startBehindRelay(t);
  const nav = name => page.locator(`nav.main a[data-nav="${name}"]`);
  const stored = () => page.evaluate(() => JSON.stringify(Object.entries(sessionStorage)));
  const valuesOf = ids => Promise.all(ids.map(id => page.locator("#" + id).inputValue()));
  const fillAll = async fields => { for (const [id, value] of Object.entries(fields)) await page.locator("#" + id).fill(value); };

  await t.step("About shows the version the engine gives, where the library is kept, and the service", async () => {
    const health = await (await fetch(app.url + "api/health")).json();
    check(typeof health.version === "string" && health.version !== "", `the engine gave no version: ${JSON.stringify(health)}`);
    const substitute = "7.7.7-e2e";
    const answer = route => route.fulfill({ status: 200, contentType: "application/json",
      body: JSON.stringify({ ok: true, app: "Velmora", version: substitute }) });
    const isHealth = url => new URL(url).pathname === "/api/health";
    for (const [version, substituted] of [[health.version, false], [substitute, true]]) {
      if (substituted) await page.route(isHealth, answer);
      await page.goto("about:blank");
      await page.goto(app.url + "#/about");
      await page.getByRole("heading", { level: 1, name: "About Velmora" }).waitFor();
      const shown = (await page.locator("#aboutVersion").innerText()).trim();
      check(shown === version, `About shows version “${shown}”, the engine gave “${version}”`);
      if (substituted) await page.unroute(isHealth, answer);
    }
    check(await page.title() === "About · Velmora", `the window is titled “${await page.title()}”`);
    check(await nav("about").getAttribute("aria-current") === "page", "the side bar does not mark About as the page shown");
    const words = await page.locator("#view").innerText();
    for (const said of ["data folder beside the program", "~/.local/share/velmora", "backups", "public Velmora service"]) {
      check(words.includes(said), `About does not say “${said}”: ${words}`);
    }
    await t.shot(page, "01-about.png");
  });

  await t.step("a reload keeps what was typed into the account forms, but never the password", async () => {
    for (const form of [
      { hash: "#/account/register", fields: { "registerForm-name": "Lena Fischer", "registerForm-email": "lena@example.org" },
        password: "registerForm-password" },
      { hash: "#/account", fields: { "loginForm-email": USER.email }, password: "loginForm-password" },
    ]) {
      await page.goto(app.url + form.hash);
      const ids = Object.keys(form.fields);
      await fillAll(form.fields);
      await page.locator("#" + form.password).fill(SECRET);
      await page.reload();
      await page.locator("#" + form.password).waitFor();
      const now = await valuesOf([...ids, form.password]);
      check(JSON.stringify(now) === JSON.stringify([...Object.values(form.fields), ""]), `${form.hash} after a reload holds ${JSON.stringify(now)}`);
      check(!(await stored()).includes(SECRET), `the password is in sessionStorage: ${await stored()}`);
    }
  });

  await t.step("the sign-in, once accepted, is no longer kept", async () => {
    await page.locator("#loginForm-password").fill(USER.password);
    await page.locator("#loginForm button[type=submit]").click();
    await page.locator("#whoName", { hasText: USER.name }).waitFor();
    const kept = await stored();
    check(!kept.includes(USER.email) && !kept.includes(USER.password), `sessionStorage after sign-in: ${kept}`);
  });

  await t.step("a note and a community post survive a reload while unsent, and are forgotten once sent", async () => {
    for (const form of [
      { at: "notes", fields: NOTE, submit: "#noteForm button[type=submit]", sent: `.note:has(h3:text-is("${NOTE.noteTitle}"))` },
      { at: "community", fields: { postTitle: "Flat hunting in Lyon", postBody: "Which districts are close to the tram?" },
        submit: "#postSubmit", sent: '.community-post:has-text("Flat hunting in Lyon")' },
    ]) {
      const ids = Object.keys(form.fields);
      const typed = Object.values(form.fields);
      await nav(form.at).click();
      await fillAll(form.fields);
      await page.reload();
      await page.locator("#" + ids[0]).waitFor();
      let now = await valuesOf(ids);
      check(JSON.stringify(now) === JSON.stringify(typed), `${form.at} after a reload holds ${JSON.stringify(now)}`);
      await page.locator(form.submit).click();
      await page.locator(form.sent).first().waitFor();
      await page.reload();
      await page.locator(form.sent).first().waitFor();
      now = await valuesOf(ids);
      check(now.every(v => v === ""), `${form.at} after sending and a reload holds ${JSON.stringify(now)}`);
      check(!(await stored()).includes(typed[0]), `sessionStorage after sending: ${await stored()}`);
    }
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
