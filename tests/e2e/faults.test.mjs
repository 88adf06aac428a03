// Faults the program survives: its web process killed (the page comes back; a crash loop stops at
// a message whose Reload brings it back), its network process killed, the ending signals (a clean
// close that keeps what the page stored), and a damaged or unwritable storage folder.
//
// A killed web process takes the driver's session with it, so the tests attach a new driver to
// the running program through its inspector server. Storage is only kept on disk without a
// driver, so the signal and storage cases run the program as a user would, following its page
// through the test build's trace on standard error (TESSAN_E2E_TRACE=1).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import {
  chmodSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import {
  App,
  NoAnswer,
  PROGRAM,
  TEST_SHELL,
  freePort,
  launch,
  makeHome,
  missing,
  removeTree,
  request,
  spawnProgram,
  until,
} from "../support/driver.mjs";
import { logged, press, storageHolds, xdotoolMissing } from "../support/desktop.mjs";
import { importLink } from "../support/fixtures.mjs";

const PROFILE = '{"v":5,"name":"faults ✓"}';
const LINK = importLink(PROFILE);
const WEB_PROCESS = "WebKitWebProces"; // process names as the kernel cuts them, 15 characters
const NETWORK_PROCESS = "WebKitNetworkPr";
const APP_FOLDER = "app.tessan.Client";
// Generous: the machine running the tests may be busy.
const EVENT_TIMEOUT = 60000;
// How long a driver may hold a session request on a running program open before it is ended: as
// long as a launch waits for its session, since a busy machine can take a while after a crash.
const ATTACH_TIMEOUT = 120000;

// ---- Processes ----------------------------------------------------------------------------

// Every live process below `root`, found through /proc: the engine's web process runs inside its
// sandbox's own processes, not as a direct child.
function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const [, name, state, parent] = readFileSync(`/proc/${entry}/stat`, "utf8").match(
        /^\d+ \((.*)\) (\S) (\d+)/s,
      );
      if (state === "Z") continue;
      const siblings = parents.get(Number(parent)) ?? [];
      siblings.push({ pid: Number(entry), name });
      parents.set(Number(parent), siblings);
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  for (const queue = [root]; queue.length > 0; ) {
    for (const child of parents.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child.pid);
    }
  }
  return found;
}

const processNamed = (root, name) => descendants(root).find((child) => child.name === name);

function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

// ---- Drivers attached to a running program ------------------------------------------------------

// A new driver session on the program `app` runs, through the inspector server its first driver
// started it with; the first session ends when the page it drove crashes. The caller ends the
// driver (`driver.kill()`); ending the session would close the window.
async function attach(app) {
  const target = app.environment().WEBKIT_INSPECTOR_SERVER;
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${target}`], {
    stdio: "ignore",
  });
  const base = `http://127.0.0.1:${port}`;
  try {
    const sessionId = await until(
      async () => {
        try {
          const { ok, reply } = await request(`${base}/session`, {
            method: "POST",
            body: { capabilities: {} },
            timeout: ATTACH_TIMEOUT,
            end: () => driver.kill("SIGKILL"),
          });
          return ok ? reply.value.sessionId : null;
        } catch (error) {
          if (error instanceof NoAnswer) throw error;
          return null; // the driver is not listening yet
        }
      },
      { what: "a driver session on the running program" },
    );
    return new App({ ...app, driver, base, sessionId });
  } catch (error) {
    driver.kill();
    throw error;
  }
}

// Whether `app`'s session has ended (the driver drops it when its page's process dies).
async function sessionEnded(app) {
  try {
    await app.execute(() => true);
    return false;
  } catch {
    return true;
  }
}

// Kills the page's web process with SIGKILL, as the OOM killer does, and answers a session on the
// page that comes back once a new web process runs it. `restart` tells whether the program is to
// load the page again; when not, answers null once the program has said why.
async function killWebProcess(app, log, { restart = true } = {}) {
  const killed = processNamed(app.pid(), WEB_PROCESS);
  assert.ok(killed, "the page has a web process");
  process.kill(killed.pid, "SIGKILL");
  if (!restart) {
    await until(() => /showing a message/.test(log.read()), {
      what: "the crash-loop message in the log",
    });
    return null;
  }
  await until(
    () => {
      const web = processNamed(app.pid(), WEB_PROCESS);
      return web && web.pid !== killed.pid;
    },
    { what: "a new web process" },
  );
  return attach(app);
}

// Waits for a (re)loaded page: its load event has run, and the bridge is in place.
function pageStarted(session) {
  return session.waitFor(
    () => document.readyState === "complete" && window.TessanShell !== undefined,
    { timeout: EVENT_TIMEOUT },
  );
}

// ---- Runs without a driver ------------------------------------------------------------------------

// Starts `program` as a user would, its per-user folders in `home`, tracing its page.
async function startPlain(program, home) {
  const log = logged(program);
  const child = await spawnProgram({
    program: log.wrapper,
    home,
    env: { TESSAN_E2E_TRACE: "1" },
  });
  const ended = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
  return { child, log, ended };
}

// Waits for the page's load event and for the start sequence's first calls.
async function waitForStart(run) {
  await until(
    () => /^milestone load-finished$/m.test(run.log.read()) || run.child.exitCode !== null,
    { what: "the page's load event" },
  );
  assert.equal(run.child.exitCode, null, `the program ended early:\n${run.log.read()}`);
}

// Sends `signal` to the program and waits for it and for every process below it to end: the
// network process commits the page's storage once the program's connection to it has closed, so
// the storage is only complete then. Answers the program's exit, its log, and how long after the
// signal its last child ended.
async function stopPlain(run, signal = "SIGTERM") {
  const children = descendants(run.child.pid);
  assert.ok(
    children.some((child) => child.name === WEB_PROCESS),
    "a web process",
  );
  const signalledAt = Date.now();
  run.child.kill(signal);
  const status = await run.ended;
  await until(() => children.every((child) => !alive(child.pid)), {
    what: "the program's children to end",
  });
  const childrenMs = Date.now() - signalledAt;
  const log = run.log.read();
  run.log.remove();
  return { status, log, childrenMs };
}

const CLEAN_EXIT = { code: 0, signal: null };

// ---- Tests ----------------------------------------------------------------------------------------

describe("faults the program survives", { skip: missing(PROGRAM), timeout: 600000 }, () => {
  // The first start-up import offer is taken once: a reload after a crash finds nothing pending,
  // so an offer the user had not answered is gone with the crashed page.
  test("a killed web process: the page comes back and answers calls; the import offer does not", async (t) => {
    const log = logged(PROGRAM);
    const app = await launch({ program: log.wrapper, args: [LINK] });
    let session;
    try {
      await app.waitForLoad();
      await app.waitFor(() => !document.getElementById("import-offer").hidden, {
        timeout: EVENT_TIMEOUT,
        message: "the import offer",
      });
      const killedAt = Date.now();
      session = await killWebProcess(app, log);
      await pageStarted(session);
      assert.deepEqual(await session.invoke("platform"), { ok: "other" });
      t.diagnostic(`the page answered ${Date.now() - killedAt} ms after the kill`);

      assert.equal(await session.execute(() => location.href), "tessan://localhost/index.html");
      assert.equal(
        await session.execute(() => document.getElementById("import-offer").hidden),
        true,
      );
      assert.deepEqual(await session.invoke("take_pending_profile"), { ok: null });
      assert.match(log.read(), /the page's web process ended abnormally; loading the page again/);
    } finally {
      session?.driver.kill();
      await app.quit();
      log.remove();
    }
  });

  test(
    "a crash loop stops at a message whose Reload brings the page back",
    { skip: xdotoolMissing() },
    async () => {
      const log = logged(PROGRAM);
      const app = await launch({ program: log.wrapper });
      const sessions = [];
      try {
        await app.waitForLoad();
        // The first two ends reload the page; each is killed only once its page has loaded, as a
        // process killed while the engine is still launching it takes the whole program down.
        for (let end = 1; end < 3; ++end) {
          sessions.push(await killWebProcess(app, log));
          await pageStarted(sessions.at(-1));
        }
        await killWebProcess(app, log, { restart: false });
        assert.equal(
          processNamed(app.pid(), WEB_PROCESS),
          undefined,
          "no web process after a stop",
        );

        // The message stands in the view's place with its Reload button focused: a key press on
        // the window presses it.
        await press(app, "Return");
        await until(() => processNamed(app.pid(), WEB_PROCESS), {
          what: "the web process of the reloaded page",
        });
        const session = await attach(app);
        sessions.push(session);
        await pageStarted(session);
        assert.deepEqual(await session.invoke("platform"), { ok: "other" });
        assert.match(log.read(), /loading the page again, as asked/);
      } finally {
        for (const session of sessions) session.driver.kill();
        await app.quit();
        log.remove();
      }
    },
  );

  test("a killed network process: the page stays, and calls, a large posted one too, still work", async () => {
    const app = await launch();
    let session;
    try {
      await app.waitForLoad();
      await app.execute(() => {
        window.beforeTheKill = true;
      });
      const network = processNamed(app.pid(), NETWORK_PROCESS);
      assert.ok(network, "the program has a network process");
      process.kill(network.pid, "SIGKILL");
      // The driver drops its session when the engine reports the process gone; should it keep
      // it, the test goes on in it.
      const ended = await until(() => sessionEnded(app), {
        what: "the first session to end",
        timeout: 20000,
      }).catch(() => false);
      session = ended ? await attach(app) : app;

      assert.equal(await session.execute(() => window.beforeTheKill), true, "the same page");
      assert.deepEqual(await session.invoke("platform"), { ok: "other" });
      // About 3 MiB of text: the call goes as a POST to the app's origin.
      const text = `${"lorem ipsum é ✓ ".repeat(200000)} ${LINK}`;
      assert.deepEqual(await session.invoke("profile_from_text", { text }), { ok: PROFILE });
      assert.equal(
        await session.execute(() => {
          localStorage.setItem("after.the.kill", "kept");
          return localStorage.getItem("after.the.kill");
        }),
        "kept",
      );
      assert.ok(processNamed(app.pid(), NETWORK_PROCESS), "a new network process");
    } finally {
      if (session !== app) session?.driver.kill();
      await app.quit();
    }
  });

  // The test shell's page counts its runs in local storage as it loads, just before its load
  // event; the signal follows the load event at once. "tessan-run-2" can only be written when the
  // first run's count was there at the next start.
  describe("an ending signal closes the window", { skip: missing(TEST_SHELL) }, () => {
    for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
      test(`${signal}: status 0, no child left, what the page stored kept`, async (t) => {
        const home = makeHome();
        try {
          for (const marker of ["tessan-run-1", "tessan-run-2"]) {
            const run = await startPlain(TEST_SHELL, home);
            await waitForStart(run);
            const { status, log, childrenMs } = await stopPlain(run, signal);
            assert.deepEqual(status, CLEAN_EXIT);
            t.diagnostic(`${marker}: every child gone ${childrenMs} ms after ${signal}`);
            assert.match(log, new RegExp(`${signal}: closing the window`));
            assert.ok(storageHolds(home, marker), `${marker} in local storage`);
          }
        } finally {
          removeTree(home);
        }
      });
    }
  });

  describe("a damaged storage folder", () => {
    const database = (home) => {
      const root = join(home, "data", APP_FOLDER);
      const name = readdirSync(root, { recursive: true }).find((file) =>
        file.endsWith("LocalStorage/localstorage.sqlite3"),
      );
      return name && join(root, name);
    };

    test(
      "a corrupt local-storage database: a warning, the page starts, storage starts afresh",
      { skip: missing(TEST_SHELL) },
      async () => {
        const home = makeHome();
        try {
          const first = await startPlain(TEST_SHELL, home);
          await waitForStart(first);
          assert.deepEqual((await stopPlain(first)).status, CLEAN_EXIT);
          const file = database(home);
          assert.ok(file && storageHolds(home, "tessan-run-1"), "the first run's storage");
          writeFileSync(file, "not a database ".repeat(1000));
          for (const journal of ["-wal", "-shm"]) rmSync(file + journal, { force: true });

          // The app's own page starts on it: its load event, then its start sequence's calls.
          const damaged = await startPlain(PROGRAM, home);
          await waitForStart(damaged);
          await until(() => /^call take_pending_profile$/m.test(damaged.log.read()), {
            what: "the start sequence",
          });
          const { status, log } = await stopPlain(damaged);
          assert.deepEqual(status, CLEAN_EXIT);
          assert.ok(
            log.includes(`the page's local storage ${file} is damaged (file is not a database)`),
            log,
          );

          // The count starts over: the page read nothing from the damaged file, and stores again.
          const after = await startPlain(TEST_SHELL, home);
          await waitForStart(after);
          assert.doesNotMatch(after.log.read(), /is damaged/);
          assert.deepEqual((await stopPlain(after)).status, CLEAN_EXIT);
          assert.ok(storageHolds(home, "tessan-run-1") && !storageHolds(home, "tessan-run-2"));
          assert.equal(
            readFileSync(database(home)).subarray(0, 16).toString("latin1"),
            "SQLite format 3\0",
          );
        } finally {
          removeTree(home);
        }
      },
    );

    // Root passes over folder modes, so for root the folder is made immutable instead.
    const cases = [
      {
        name: "a data folder the program cannot write",
        prepare(folder) {
          mkdirSync(folder, { recursive: true, mode: 0o700 });
          if (process.getuid() === 0) {
            if (spawnSync("chattr", ["+i", folder]).status !== 0) return false;
            return () => spawnSync("chattr", ["-i", folder]);
          }
          chmodSync(folder, 0o500);
          return () => chmodSync(folder, 0o700);
        },
        warning: (folder) => `${folder}: cannot write there:`,
      },
      {
        name: "a file where the data folder goes",
        prepare(folder) {
          mkdirSync(join(folder, ".."), { recursive: true });
          writeFileSync(folder, "");
          return () => {};
        },
        warning: (folder) => `${folder}: `,
      },
    ];
    for (const { name, prepare, warning } of cases) {
      test(`${name}: a warning, and the page starts keeping nothing`, async (t) => {
        const home = makeHome();
        const folder = join(home, "data", APP_FOLDER);
        const undo = prepare(folder);
        if (!undo) {
          t.skip("cannot make a folder unwritable here");
          removeTree(home);
          return;
        }
        try {
          const run = await startPlain(PROGRAM, home);
          await waitForStart(run);
          await until(() => /^call take_pending_profile$/m.test(run.log.read()), {
            what: "the start sequence",
          });
          const { status, log } = await stopPlain(run);
          assert.deepEqual(status, CLEAN_EXIT);
          assert.ok(log.includes(`the page's storage cannot be kept: ${warning(folder)}`), log);
          if (statSync(folder).isDirectory()) assert.deepEqual(readdirSync(folder), []);
        } finally {
          undo();
          removeTree(home);
        }
      });
    }
  });
});
