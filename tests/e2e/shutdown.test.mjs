// Ending the program while work is in flight: the window closed, or SIGTERM, while picture calls
// decode and queue behind each other on the backend's workers and a call in parts is still coming
// or being read. The program ends at once, with status 0, without running what was queued and
// without touching the window's objects from a worker or after they are gone; the address
// sanitizer build (TESSAN_PROGRAM=build/asan/tessan-e2e) shows the latter.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { PROGRAM, launch, missing, until } from "../support/driver.mjs";
import { logged } from "../support/desktop.mjs";
import { writePng } from "../support/png.mjs";

// Picture calls in flight at once: four decode (the backend's blocking pool), the rest wait.
const PICTURE_CALLS = 16;
const BLOCKING_THREADS = 4;
const CALLS_IN_PARTS = 4;
const EVENT_TIMEOUT = 120000;

// A picture without a code whose decoding and search take a while: 4096 by 4096 fine squares,
// a few hundred kilobytes as PNG. Answers its standard base64.
function slowPicture(size = 4096) {
  const pixels = Buffer.alloc(size * size * 3);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const dark = ((x >> (((y >> 7) % 3) + 1)) ^ (y >> (((x >> 7) % 3) + 1))) & 1;
      pixels.fill(dark ? 0 : 255, (y * size + x) * 3, (y * size + x) * 3 + 3);
    }
  }
  return writePng({ width: size, height: size, channels: 3, pixels }).toString("base64");
}

const calls = (log, name) => log.match(new RegExp(`^call ${name}$`, "gm"))?.length ?? 0;

// Starts the program, measures one picture call alone, then fills the workers and starts a call
// with two long strings; answers the running app, its log and the one call's time.
async function busyProgram() {
  const log = logged(PROGRAM);
  const app = await launch({
    program: log.wrapper,
    env: { TESSAN_E2E_TRACE: "1", ASAN_OPTIONS: "detect_leaks=0" },
  });
  await app.waitForLoad();
  const data = slowPicture();
  await app.execute((d) => {
    window.slowPicture = d;
  }, data);
  const one = await app.settle(() => {
    const start = performance.now();
    const done = () => performance.now() - start;
    return window.TessanShell.invoke("profile_from_image", { data: window.slowPicture }).then(
      done,
      done,
    );
  });
  // A few at a time: the bridge takes at most four calls in parts at once.
  for (let sent = 0; sent < PICTURE_CALLS; sent += CALLS_IN_PARTS) {
    await app.execute((count) => {
      for (let i = 0; i < count; i++) {
        window.TessanShell.invoke("profile_from_image", { data: window.slowPicture }).catch(
          () => {},
        );
      }
    }, CALLS_IN_PARTS);
    await until(() => calls(log.read(), "profile_from_image") >= 1 + sent + CALLS_IN_PARTS, {
      what: "the picture calls to reach the backend",
      timeout: EVENT_TIMEOUT,
    });
  }
  // Two long strings: the call's parts, then its reading on a worker, while the pictures decode.
  await app.execute(() => {
    const text = "a".repeat(16 << 20);
    window.TessanShell.invoke("profile_from_text", { text, other: text }).catch(() => {});
  });
  return { app, log, oneCallMs: one.ok };
}

// Waits for the program to end; answers its status and how long it took from `since`.
async function ending(app, since) {
  const status = await app.exitStatus({ timeout: EVENT_TIMEOUT });
  return { status, ms: Date.now() - since };
}

function assertCleanEnd(t, { status, ms }, oneCallMs, log) {
  t.diagnostic(
    `ended ${ms} ms after the request; one picture call took ${Math.round(oneCallMs)} ms`,
  );
  assert.equal(status, 0, log);
  assert.doesNotMatch(log, /AddressSanitizer|runtime error:|LeakSanitizer|ThreadSanitizer/);
  // What was queued is not run: running it would take a round of decodes per blocking thread.
  const queuedRounds = PICTURE_CALLS / BLOCKING_THREADS;
  assert.ok(ms < (queuedRounds / 2) * oneCallMs + 2000, `${ms} ms: the queued calls ran`);
}

describe("ending while calls are in flight", { skip: missing(PROGRAM), timeout: 600000 }, () => {
  test("SIGTERM: the program ends at once, its queued calls dropped", async (t) => {
    const { app, log, oneCallMs } = await busyProgram();
    try {
      const signalled = Date.now();
      process.kill(app.pid(), "SIGTERM");
      assertCleanEnd(t, await ending(app, signalled), oneCallMs, log.read());
    } finally {
      await app.quit();
      log.remove();
    }
  });

  test("the window closed: the program ends at once, its queued calls dropped", async (t) => {
    const { app, log, oneCallMs } = await busyProgram();
    try {
      const closed = Date.now();
      await app.closeWindow();
      assertCleanEnd(t, await ending(app, closed), oneCallMs, log.read());
    } finally {
      await app.quit();
      log.remove();
    }
  });
});
