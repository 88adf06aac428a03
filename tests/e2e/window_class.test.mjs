// Desktops that match windows by their X11 class (the menu, the dock, the window switcher) tie
// Tessan's window to its menu entry through the entry's StartupWMClass: the window must carry that
// class. Read with xdotool on the private X display; skipped on Wayland, where the application id
// does the same and the window test already sees it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { test } from "node:test";

import { DISPLAY_KIND, PROGRAM, ensureDisplay, launch, missing } from "./driver.mjs";

const ENTRY = resolve(
  dirname(new URL(import.meta.url).pathname),
  "../../packaging/app.tessan.Client.desktop",
);

function skipReason() {
  if (DISPLAY_KIND === "wayland") return "X11 window classes do not exist on Wayland";
  if (spawnSync("xdotool", ["--version"]).status !== 0) {
    return "xdotool is not installed (Debian package xdotool)";
  }
  return missing(PROGRAM);
}

// The window ids xdotool finds for these search options, on the program's display.
function windows(display, ...options) {
  const found = spawnSync("xdotool", ["search", ...options], {
    env: { ...process.env, DISPLAY: display },
    encoding: "utf8",
  });
  return new Set(found.stdout.split("\n").filter(Boolean));
}

test(
  "the window's X11 class is the menu entry's StartupWMClass",
  { skip: skipReason() },
  async () => {
    const wmClass = /^StartupWMClass=(.+)$/m.exec(readFileSync(ENTRY, "utf8"))?.[1];
    assert.ok(wmClass, "the desktop entry names a StartupWMClass");
    const app = await launch();
    try {
      await app.waitForLoad();
      const display = await ensureDisplay();
      const own = [...windows(display, "--onlyvisible", "--pid", String(app.pid()))];
      assert.ok(own.length > 0, "the program's window is on the display");
      // Both halves of WM_CLASS, the instance and the class, as desktops compare either.
      const anchored = `^${wmClass.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
      const byClass = windows(display, "--class", anchored);
      const byInstance = windows(display, "--classname", anchored);
      for (const window of own) {
        assert.ok(byClass.has(window), `window ${window} has the class ${wmClass}`);
        assert.ok(byInstance.has(window), `window ${window} has the instance name ${wmClass}`);
      }
    } finally {
      await app.quit();
    }
  },
);
