// What the end-to-end tests share beyond the driver, each written once: the program's X window
// found, focused and typed into through xdotool, and why that cannot run; the program's standard
// error kept in a file; the page's language set as its select sets it; and what the program keeps
// in its local storage.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { DISPLAY_KIND, ensureDisplay, spawnProgram, TEST_SHELL, until } from "./driver.mjs";

const START_TIMEOUT = 60000;

// ---- The X window, through xdotool -----------------------------------------------------------

// Why keys cannot be typed here: no xdotool; or nothing, where they can.
export function xdotoolMissing() {
  return spawnSync("xdotool", ["--version"]).status === 0
    ? undefined
    : "xdotool is not installed (Debian package xdotool)";
}

// Why keys and screen reads cannot run here: they go through the plain X display, which the
// scaled and Wayland runs do not have.
export function plainXMissing() {
  return (
    xdotoolMissing() ??
    (DISPLAY_KIND === "xvfb"
      ? undefined
      : "keys and screen reads go through the plain X display only")
  );
}

// The environment that reaches the X display `display`.
export function xEnv(display) {
  return { ...process.env, DISPLAY: display };
}

// Runs an xdotool command that must succeed on the display `env` reaches, and answers its output.
export function xdotool(env, ...args) {
  const run = spawnSync("xdotool", args, { env, encoding: "utf8" });
  assert.equal(run.status, 0, `xdotool ${args.join(" ")}: ${run.stderr}`);
  return run.stdout;
}

// The visible windows xdotool finds for these search options (none is no error).
export function windows(env, ...options) {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", ...options], {
    env,
    encoding: "utf8",
  });
  return found.stdout.split("\n").filter(Boolean);
}

// The window of the process `pid`, or undefined while it has none on the display.
export function windowOf(env, pid) {
  return windows(env, "--pid", String(pid))[0];
}

// Where a window is on the screen, in the display's pixels.
export function geometry(env, window) {
  const values = Object.fromEntries(
    xdotool(env, "getwindowgeometry", "--shell", window)
      .trim()
      .split("\n")
      .map((line) => line.split("=")),
  );
  return {
    x: Number(values.X),
    y: Number(values.Y),
    width: Number(values.WIDTH),
    height: Number(values.HEIGHT),
  };
}

// Focuses the program's window on the X display, and answers the environment that reaches it.
export async function focusWindow(app) {
  const env = xEnv(await ensureDisplay());
  const window = windowOf(env, app.pid());
  assert.ok(window, "the program's window is on the display");
  xdotool(env, "windowfocus", "--sync", window);
  return env;
}

// Types keys (xdotool names) into the focused window, as a user would.
export function typeKeys(env, keys) {
  xdotool(env, "key", "--clearmodifiers", ...keys);
}

// Types keys into the program's window, focused first.
export async function press(app, ...keys) {
  typeKeys(await focusWindow(app), keys);
}

// ---- The program's log -----------------------------------------------------------------------

// A wrapper that runs `program` with its standard error in a file, under the same process id.
export function logged(program) {
  const dir = mkdtempSync(join(tmpdir(), "tessan-log-"));
  const wrapper = join(dir, "program.sh");
  const log = join(dir, "stderr.log");
  writeFileSync(wrapper, `#!/bin/sh\nexec '${program}' "$@" 2>>'${log}'\n`, { mode: 0o755 });
  return {
    wrapper,
    read: () => (existsSync(log) ? readFileSync(log, "utf8") : ""),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// ---- The page's language and storage ---------------------------------------------------------

// Sets the page's language through its select, as a user's choice does (the change bubbles, as
// the user's does), leaves the page unfocused at its top, and answers the document's language.
export function setLanguage(app, code) {
  return app.execute((value) => {
    const select = document.getElementById("language");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    document.activeElement?.blur();
    scrollTo(0, 0);
    return document.documentElement.lang;
  }, code);
}

// Runs the test shell as a user would until its page has written `text` to local storage. (Under
// automation the engine gives the view an ephemeral storage, so this runs without a driver.)
export async function runUntilStored(home, text, { timeout = START_TIMEOUT } = {}) {
  const program = await spawnProgram({ program: TEST_SHELL, home });
  const ended = new Promise((done) => program.on("exit", done));
  try {
    await until(() => storageHolds(home, text), {
      timeout,
      interval: 100,
      message: `${text} was never stored`,
    });
  } finally {
    program.kill();
    await ended;
  }
}

// Runs the test shell until its page has stored the language choice "ru".
export function storeRussian(home) {
  return runUntilStored(home, "tessan.language");
}

// True when a local-storage file under `home` holds `text`: the engine keeps values as UTF-16 and
// keys as UTF-8. It creates and removes its journal files while it runs, so a file or folder that
// vanishes between the listing and the read means "not yet", and the caller looks again.
export function storageHolds(home, text) {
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
    if (error.code === "ENOENT" || error.code === "EISDIR") return false;
    throw error;
  }
}
