// The program's life: local storage across a restart, closing ends it, and a start without a
// display fails with its message.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, test } from "node:test";

import {
  PROGRAM,
  TEST_SHELL,
  launch,
  makeHome,
  missing,
  removeTree,
  spawnProgram,
} from "./driver.mjs";

// True when a file of the local storage under `home` holds `text` (stored as UTF-16 or UTF-8).
// The engine creates and removes its journal files while it runs, so a file or folder that
// vanishes between the listing and the read means "not yet", and the caller looks again.
function storageHolds(home, text) {
  const root = join(home, "data");
  const needles = [Buffer.from(text, "utf16le"), Buffer.from(text, "utf8")];
  try {
    const files = existsSync(root) ? readdirSync(root, { recursive: true }) : [];
    return files
      .filter((name) => name.includes("LocalStorage") && !name.endsWith("LocalStorage"))
      .some((name) => {
        const bytes = readFileSync(join(root, name));
        return needles.some((needle) => bytes.includes(needle));
      });
  } catch (error) {
    if (error.code === "ENOENT") return false;
    throw error;
  }
}

async function until(check, what, timeout = 60000) {
  for (const end = Date.now() + timeout; !check(); ) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

describe("the program over its life", { skip: missing(PROGRAM), timeout: 240000 }, () => {
  // Under automation WebKit gives the view its own ephemeral storage, so this runs the test shell
  // as a user would; its page counts its runs in local storage, and the count is read back from
  // the storage files: "tessan-run-2" can only be written when the first run's value was kept.
  test("keeps local storage across a restart", { skip: missing(TEST_SHELL) }, async () => {
    const home = makeHome();
    try {
      for (const marker of ["tessan-run-1", "tessan-run-2"]) {
        const program = await spawnProgram({ program: TEST_SHELL, home });
        const ended = new Promise((done) => program.on("exit", done));
        try {
          await until(() => storageHolds(home, marker), `${marker} in local storage`);
        } finally {
          program.kill();
          await ended;
        }
      }
    } finally {
      removeTree(home);
    }
  });

  test("ends with status 0 when its window is closed", async () => {
    const app = await launch();
    try {
      await app.waitForLoad();
      await app.closeWindow();
      assert.equal(await app.exitStatus(), 0);
    } finally {
      await app.quit();
    }
  });

  test("without a display, says it could not be built and ends with status 101", () => {
    const run = spawnSync(PROGRAM, [], {
      env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" },
    });
    assert.equal(run.status, 101);
    assert.match(run.stderr.toString(), /^error while building Tessan: \S.*\n$/m);
  });
});
