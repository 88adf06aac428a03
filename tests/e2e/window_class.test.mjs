// What X11 desktops read off the window. Those that match windows by their X11 class (the menu, the
// dock, the window switcher) tie Tessan's window to its menu entry through the entry's
// StartupWMClass: the window must carry that class. Window lists and switchers draw the window's
// icon from its _NET_WM_ICON: the program's own 16x16 picture, handed over once the window has
// painted. Read with xdotool and xprop on the private X display; skipped on Wayland, where the
// application id does both and the window test already sees it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { test } from "node:test";

import {
  DISPLAY_KIND,
  PROGRAM,
  ensureDisplay,
  launch,
  missing,
  until,
} from "../support/driver.mjs";
import { windowOf, windows, xdotoolMissing, xEnv } from "../support/desktop.mjs";
import { readPng } from "../support/png.mjs";

const ENTRY = resolve(
  dirname(new URL(import.meta.url).pathname),
  "../../packaging/app.tessan.Client.desktop",
);

function skipReason() {
  if (DISPLAY_KIND === "wayland") return "X11 window classes do not exist on Wayland";
  return xdotoolMissing() ?? missing(PROGRAM);
}

// The icon test needs xprop too; it asks nothing of a display to say whether it is installed.
function iconSkipReason() {
  if (spawnSync("sh", ["-c", "command -v xprop"]).status !== 0) {
    return "xprop is not installed (Debian package x11-utils)";
  }
  return skipReason();
}

// The window icon the build made, beside the program.
const WINDOW_ICON = resolve(
  dirname(PROGRAM),
  "backend/src/gtk/icon/icons/16x16/apps/app.tessan.Client.png",
);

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
      const own = windows(xEnv(display), "--pid", String(app.pid()));
      assert.ok(own.length > 0, "the program's window is on the display");
      // Both halves of WM_CLASS, the instance and the class, as desktops compare either.
      const anchored = `^${wmClass.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
      const byClass = new Set(windows(xEnv(display), "--class", anchored));
      const byInstance = new Set(windows(xEnv(display), "--classname", anchored));
      for (const window of own) {
        assert.ok(byClass.has(window), `window ${window} has the class ${wmClass}`);
        assert.ok(byInstance.has(window), `window ${window} has the instance name ${wmClass}`);
      }
    } finally {
      await app.quit();
    }
  },
);

// A window's _NET_WM_ICON as numbers (width, height, then one ARGB value a pixel, for each size
// it holds), or nothing while it has none.
function iconProperty(display, window) {
  const read = spawnSync(
    "xprop",
    ["-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
    {
      env: { ...process.env, DISPLAY: display },
      encoding: "utf8",
    },
  );
  const values = /^_NET_WM_ICON = (.*)$/m.exec(read.stdout)?.[1];
  return values?.split(", ").map(Number);
}

test(
  "the window's X11 icon is the program's own 16x16 picture",
  { skip: iconSkipReason() },
  async () => {
    const png = readPng(readFileSync(WINDOW_ICON));
    // As GDK hands a picture to the window system: ARGB, a pixel to a number, the colour
    // premultiplied by the alpha.
    const expected = [png.width, png.height];
    const times = (c, a) => Math.round((c * a) / 255);
    for (let at = 0; at < png.pixels.length; at += png.channels) {
      const [r, g, b, a] = png.pixels.subarray(at, at + 4);
      expected.push(((a << 24) | (times(r, a) << 16) | (times(g, a) << 8) | times(b, a)) >>> 0);
    }
    const app = await launch();
    try {
      await app.waitForLoad();
      const display = await ensureDisplay();
      const window = windowOf(xEnv(display), app.pid());
      assert.ok(window, "the program's window is on the display");
      const icon = await until(() => iconProperty(display, window), {
        timeout: 10000,
        message: "the window carries no _NET_WM_ICON",
      });
      assert.deepEqual(icon, expected);
    } finally {
      await app.quit();
    }
  },
);
