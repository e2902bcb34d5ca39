// The library when the engine has trouble with its files: after a repair at start one notice says
// what was kept and where the damaged file went, across pages until dismissed; a change the
// engine refuses (a full disk, a failure of its own) keeps what the user typed or did, says why,
// and goes through when tried again. The engine's answers are replaced through request
// interception; a real damaged file and a real full disk are the engine's own tests' business.
"use strict";

const fs = require("node:fs");
const { startDemo, startVelmora, runSteps, check, openPage } = require("./harness.cjs");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const COPY = "velmora.sqlite3.damaged-20261213-051500";
const DISK_FULL = [507, { ok: false, error: "Not enough disk space to save." }];
const ENGINE_FAILED = [500, { ok: false, error: "Local engine error." }];

runSteps("library", async t => {
  const demo = await startDemo();
  t.onCleanup(demo.stop);
  const app = await startVelmora(demo.base);
  t.onCleanup(app.stop);
  const { page, pageErrors } = await openPage(t);
  const nav = name => page.locator(`nav.main a[data-nav="${name}"]`);
  const notice = page.locator("#libraryNotice");
  const isPath = path => url => new URL(url).pathname === path;
  // Answers every request for Path with [status, body] until the returned function is called.
  const refuse = async (path, [status, body], method = null) => {
    const handler = route => (method && route.request().method() !== method ? route.continue()
      : route.fulfill({ status, contentType: "application/json", body: JSON.stringify(body) }));
    const matches = isPath(path);
    await page.route(matches, handler);
    return () => page.unroute(matches, handler);
  };
  // A fresh start of the interface on Hash, with the library status asked anew.
  const start = async hash => {
    await page.goto("about:blank");
    const status = page.waitForResponse(r => isPath("/api/library-status")(r.url()));
    await page.goto(app.url + hash);
    await page.locator("#view h1").first().waitFor();
    return status;
  };
  const tabTo = async selector => {
    const target = page.locator(selector);
    for (let i = 0; i < 60; i++) {
      if (await target.evaluate(el => el === document.activeElement)) return;
      await page.keyboard.press("Tab");
    }
    throw new Error(`Tab never reached ${selector}`);
  };

  await t.step("a sound library, an engine without the route and a failing one show no notice", async () => {
    for (const answer of [[200, { ok: true, recovered: false }], [404, { ok: false, error: "Route not found." }], ENGINE_FAILED,
                          [200, { ok: true, recovered: "true", damaged_copy: COPY }]]) {
      const release = await refuse("/api/library-status", answer);
      await (await start("#/notes")).finished();
      // The answer is handled in the tasks that follow its arrival; two turns of the page's loop pass them.
      await page.evaluate(() => new Promise(resolve => setTimeout(() => setTimeout(resolve, 0), 0)));
      check(await notice.innerHTML() === "", `a notice for ${JSON.stringify(answer)}: ${await notice.innerText()}`);
      await release();
    }
  });

  await t.step("a repaired library is told with its counts and the kept copy, across pages until dismissed", async () => {
    for (const [answer, said, unsaid] of [
      [{ saved_jobs: 12, offline_notes: 40, from_backup: 2 },
       ["It kept 40 notes and 12 saved jobs.", "2 notes and saved jobs came back from the latest daily copy.", COPY], []],
      [{ saved_jobs: 1, offline_notes: 1, from_backup: 0 }, ["It kept 1 note and 1 saved job.", COPY], ["daily copy"]],
    ]) {
      const release = await refuse("/api/library-status", [200, { ok: true, recovered: true, damaged_copy: COPY, ...answer }]);
      const asked = [];
      const count = r => { if (isPath("/api/library-status")(r.url())) asked.push(r.url()); };
      page.on("request", count);
      await start("#/notes");
      const shown = notice.getByRole("status");
      await shown.getByText("Your library was damaged, and Velmora repaired it").waitFor();
      const words = await shown.innerText();
      for (const s of said) check(words.includes(s), `the notice lacks “${s}”: ${words}`);
      for (const s of unsaid) check(!words.includes(s), `the notice says “${s}”: ${words}`);
      if (!unsaid.length) await t.shot(page, "01-repaired-library.png");
      for (const name of ["jobs", "saved", "home"]) {
        await nav(name).click();
        await page.locator(`#view h1`).first().waitFor();
        check(await notice.getByText(COPY).count() === 1, `the notice is gone on ${name}`);
      }
      check(asked.length === 1, `the library status was asked ${asked.length} times`);
      page.off("request", count);
      await nav("notes").focus();
      await tabTo("#dismissRepair");
      await page.keyboard.press("Enter");
      await notice.getByRole("status").waitFor({ state: "detached" });
      check(await page.evaluate(() => document.activeElement !== document.body), "focus fell to the page's body");
      await nav("notes").click();
      await page.locator("#noteForm").waitFor();
      check(await notice.innerHTML() === "", "the dismissed notice came back");
      await release();
    }
  });

  await t.step("a note the engine refuses stays in its form, says why, and is added when tried again", async () => {
    for (const [answer, title] of [[DISK_FULL, "Visa papers"], [ENGINE_FAILED, "Flat viewing"]]) {
      const body = "\nPassport:\n  renew by May";
      // A note that the user can delete to make room, as one would on a full disk.
      await page.locator("#noteTitle").fill(`Old ${title}`);
      await page.locator("#noteForm button[type=submit]").click();
      await page.locator(".note", { hasText: `Old ${title}` }).waitFor();
      const release = await refuse("/api/offline-notes", answer, "POST");
      await page.locator("#noteTitle").fill(title);
      await page.locator("#noteBody").fill(body);
      await page.locator("#noteForm button[type=submit]").click();
      await page.locator("#noteMsg").getByRole("alert").getByText(answer[1].error).waitFor();
      const kept = async when => {
        const now = [await page.locator("#noteTitle").inputValue(), await page.locator("#noteBody").inputValue()];
        check(now[0] === title && now[1] === body, `${when}, the form holds ${JSON.stringify(now)}`);
      };
      await kept("after the refusal");
      if (answer === DISK_FULL) await t.shot(page, "02-note-refused.png");
      await page.locator(".note", { hasText: `Old ${title}` }).getByRole("button", { name: /Delete/ }).click();
      await page.locator("#undoDelete").waitFor();
      await kept("after a note was deleted");
      await nav("saved").click();
      await page.getByRole("heading", { level: 1, name: "Saved jobs" }).waitFor();
      await nav("notes").click();
      await page.locator("#noteForm").waitFor();
      await kept("back on Notes from another page");
      await release();
      await page.locator("#noteForm button[type=submit]").click();
      await page.locator(".note", { hasText: title }).getByText("renew by May").waitFor();
      check(await page.locator("#noteTitle").inputValue() === "" && await page.locator("#noteBody").inputValue() === "", "the added note stayed in the form");
      check(await page.locator("#noteMsg").innerHTML() === "", "the refusal is still shown after the note was added");
    }
  });

  await t.step("a refused save, removal, delete or undo stays to be tried again, with the reason beside it", async () => {
    const slug = "chef-de-partie-london";
    const NOTE = '.note:has(h3:text-is("Visa papers"))';
    for (const a of [
      { what: "saving a job from its card", at: "jobs", path: "/api/saved-jobs/toggle", answer: DISK_FULL,
        control: `.job [data-save="${slug}"]`, holder: `.job[data-job="${slug}"]`,
        refused: `.job [data-save="${slug}"][aria-pressed="false"]`, done: `.job [data-save="${slug}"][aria-pressed="true"]` },
      { what: "removing it on Saved", at: "saved", path: "/api/saved-jobs/toggle", answer: ENGINE_FAILED,
        control: `[data-unsave="${slug}"]`, holder: `.saved-job[data-job="${slug}"]`, gone: true },
      { what: "deleting a note", at: "notes", path: "/api/offline-notes/delete", answer: DISK_FULL,
        control: `${NOTE} [data-delete]`, holder: NOTE, done: "#undoDelete" },
      { what: "undoing the delete", path: "/api/offline-notes", answer: ENGINE_FAILED,
        control: "#undoDelete", holder: "#noteUndo", done: NOTE },
    ]) {
      if (a.at) {
        await nav(a.at).click();
        await page.locator(a.control).first().waitFor();
      }
      const holder = page.locator(a.holder).first();
      const before = await holder.innerText();
      const release = await refuse(a.path, a.answer);
      await page.locator(a.control).first().click();
      await holder.getByRole("alert").getByText(a.answer[1].error).waitFor();
      check((await holder.innerText()).startsWith(before), `${a.what}: the page changed under the refusal`);
      if (a.refused) check(await page.locator(a.refused).count() === 1, `${a.what}: the control changed though refused`);
      if (a.answer === DISK_FULL && a.at === "jobs") await t.shot(page, "03-save-refused.png");
      await release();
      await page.locator(a.control).first().click();
      if (a.gone) await holder.waitFor({ state: "detached" });
      else await page.locator(a.done).first().waitFor();
      check(await page.locator(".action-msg [role=alert]").count() === 0, `${a.what}: the refusal is still shown`);
    }
  });

  await t.step("the repair notice and a refusal pass axe in both colour schemes", async () => {
    const release = await refuse("/api/library-status", [200, { ok: true, recovered: true, damaged_copy: COPY,
      saved_jobs: 3, offline_notes: 5, from_backup: 1 }]);
    await start("#/notes");
    await notice.getByText(COPY).waitFor();
    const refused = await refuse("/api/offline-notes", DISK_FULL, "POST");
    await page.locator("#noteTitle").fill("Bank letter");
    await page.locator("#noteForm button[type=submit]").click();
    await page.locator("#noteMsg").getByRole("alert").waitFor();
    await page.evaluate(AXE);
    const found = [];
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      const violations = await page.evaluate(async () =>
        (await window.axe.run(document, { resultTypes: ["violations"] })).violations
          .map(v => `${v.id} (${v.nodes.map(n => n.target.join(" ")).join(", ")})`));
      found.push(...violations.map(v => `${scheme}: ${v}`));
    }
    await page.emulateMedia({ colorScheme: "light" });
    check(found.length === 0, `axe found:\n${found.join("\n")}`);
    await refused();
    await release();
    check(pageErrors.length === 0, `script errors: ${pageErrors.join("; ")}`);
  });
});
