// A tessan5://import/ link opened through the desktop starts the installed program with the link,
// and the program opens its window. (The installed program lets no driver in; what its page does
// with a start-up link is checked end to end on the program built for the tests.) Runs on the
// package unpacked by package.sh (its root in TESSAN_INSTALL_ROOT) with the user's and the
// system's XDG folders pointed at scratch folders.
// The desktop is GNOME's kind, where xdg-open hands the link to GIO: Debian 12's xdg-open on a
// generic desktop takes any scheme with a digit, like tessan5, for a file name and fails.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import {
  ensureDisplay,
  makeHome,
  missing,
  removeTree,
  spawnProgram,
  until,
} from "../support/driver.mjs";
import { windows, xEnv } from "../support/desktop.mjs";
import { importLink } from "../support/fixtures.mjs";

const ROOT = process.env.TESSAN_INSTALL_ROOT;
const PROGRAM = ROOT && join(ROOT, "usr/bin/tessan");
const APPLICATIONS = ROOT && join(ROOT, "usr/share/applications");
const OPEN_LINK = fileURLToPath(new URL("open-link.sh", import.meta.url));

// The name's characters put both of base64url's own letters, "-" and "_", into the link.
const PROFILE = '{"v":5,"name":"x ??? ~~~ >>>"}';
const LINK = importLink(PROFILE);

// The running processes of the installed program: process id and arguments.
function installedRuns() {
  const runs = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== PROGRAM) continue;
      runs.push({
        pid: Number(pid),
        args: readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(1, -1),
      });
    } catch {
      // gone meanwhile
    }
  }
  return runs;
}

describe("a tessan5 link opened on the desktop", { timeout: 240000 }, () => {
  let home;
  let env;

  before(() => {
    assert.ok(ROOT, "TESSAN_INSTALL_ROOT names no unpacked package: run through ctest -L install");
    assert.equal(missing(PROGRAM), undefined);
    home = makeHome();
    env = {
      HOME: home,
      PATH: `${join(ROOT, "usr/bin")}:${process.env.PATH}`,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CONFIG_DIRS: join(home, "xdg"),
      // The package's share folder first; the system's after it for GTK's own data.
      XDG_DATA_DIRS: `${join(ROOT, "usr/share")}:/usr/local/share:/usr/share`,
      XDG_CURRENT_DESKTOP: "GNOME",
      XDG_MENU_PREFIX: "",
      // Never fall back to a web browser: a missing handler must fail.
      BROWSER: "false",
    };
    // What the system's desktop database trigger does when the package is installed.
    execFileSync("update-desktop-database", [APPLICATIONS]);
  });

  after(() => {
    // A program that outlived a failed test is not left running.
    for (const { pid } of installedRuns()) process.kill(pid, "SIGKILL");
    removeTree(home);
  });

  test("the system names the desktop entry as the handler of the scheme", () => {
    const handler = execFileSync("xdg-mime", ["query", "default", "x-scheme-handler/tessan5"], {
      env: { ...process.env, ...env },
      encoding: "utf8",
    });
    assert.equal(handler.trim(), "app.tessan.Client.desktop");
  });

  test("xdg-open starts the installed program with the link, and its window opens", async () => {
    const opener = await spawnProgram({ program: OPEN_LINK, args: [LINK], home, env });
    const ended = new Promise((done) => opener.on("exit", done));
    try {
      // The window the program made, by its title, on the opener's display; a run that shows
      // none in time fails on what ran below.
      const screen = xEnv(await ensureDisplay());
      let runs = [];
      const shown = await until(
        () => {
          runs = installedRuns();
          return runs.length > 0 && windows(screen, "--name", "^Tessan$").length > 0;
        },
        { timeout: 120000, interval: 200 },
      ).catch(() => false);
      // The program that runs is the installed one, with the link as its one argument.
      assert.deepEqual(
        runs.map(({ args }) => args),
        [[LINK]],
      );
      assert.ok(shown, "the installed program showed no window");
    } finally {
      opener.kill();
      for (const { pid } of installedRuns()) process.kill(pid, "SIGKILL");
      await ended;
    }
    // A killed process is listed until the kernel has ended all its threads.
    await until(() => installedRuns().length === 0, {
      timeout: 10000,
      message: "the program outlived the test",
    });
  });
});
