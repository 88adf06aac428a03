// The program's life: local storage across a restart, kept where only the user may look, closing
// ends it, and a start without a display fails with its message.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, test } from "node:test";

import { PROGRAM, TEST_SHELL, launch, makeHome, missing, removeTree } from "../support/driver.mjs";
import { runUntilStored } from "../support/desktop.mjs";

// Whether a user outside the file's owner and group could read it: the file readable by others,
// and every folder above it open to them.
function othersCanRead(path) {
  if ((statSync(path).mode & 0o004) === 0) return false;
  for (let dir = dirname(path); ; dir = dirname(dir)) {
    if ((statSync(dir).mode & 0o001) === 0) return false;
    if (dir === dirname(dir)) return true;
  }
}

const modeOf = (path) => (statSync(path).mode & 0o777).toString(8);

describe("the program over its life", { skip: missing(PROGRAM), timeout: 240000 }, () => {
  // Under automation WebKit gives the view its own ephemeral storage, so this runs the test shell
  // as a user would; its page counts its runs in local storage, and the count is read back from
  // the storage files: "tessan-run-2" can only be written when the first run's value was kept.
  test("keeps local storage across a restart", { skip: missing(TEST_SHELL) }, async () => {
    const home = makeHome();
    try {
      for (const marker of ["tessan-run-1", "tessan-run-2"]) await runUntilStored(home, marker);
    } finally {
      removeTree(home);
    }
  });

  // The home and the XDG folders are open to all, as they often are, so that only the app's own
  // folders can keep others out.
  describe("keeps its storage where only the user may look", { skip: missing(TEST_SHELL) }, () => {
    const cases = [
      { name: "folders made by the program", existing: null },
      { name: "folders left open by an earlier version", existing: 0o755 },
      { name: "folders writable by all", existing: 0o777 },
    ];
    for (const { name, existing } of cases) {
      test(name, async () => {
        const home = makeHome();
        const folders = ["data", "cache"].map((base) => join(home, base, "app.tessan.Client"));
        try {
          chmodSync(home, 0o755);
          for (const folder of folders) {
            mkdirSync(dirname(folder), { mode: 0o755 });
            if (existing !== null) {
              mkdirSync(folder);
              chmodSync(folder, existing);
            }
          }
          await runUntilStored(home, "tessan-run-1");
          assert.deepEqual(folders.map(modeOf), ["700", "700"]);
          const databases = readdirSync(folders[0], { recursive: true })
            .map((file) => join(folders[0], file))
            .filter((path) => path.includes("LocalStorage") && statSync(path).isFile());
          assert.ok(databases.length > 0, "no local storage files");
          assert.deepEqual(
            databases.filter((path) => othersCanRead(path)),
            [],
          );
        } finally {
          removeTree(home);
        }
      });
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
