// How the window looks and behaves on the desktop it runs on: light or dark as the desktop prefers,
// at start and live, unless the user names a GTK theme; and the context menus it offers. The
// desktop's preference is GNOME's color-scheme key, kept here in GSettings' keyfile backend under
// the run's own config folder; a private session bus with no services on it stands in for the
// session's, so that no settings portal answers first. On Wayland, where the window draws its own
// title bar, the title bar is checked too, in a capture of the screen. The run saves pictures of
// the window, light, dark and in Russian, among the artifacts (scripts/screenshots.sh copies them
// into docs/). Menus are asked for with a real right click (xdotool, on the X display), and the
// test build writes down each menu it offers.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  ARTIFACTS,
  captureScreen,
  DISPLAY_KIND,
  ensureDisplay,
  ensureWayland,
  launch,
  makeHome,
  missing,
  PROGRAM,
  removeTree,
  started,
  stillWindow,
  until,
} from "../support/driver.mjs";
import {
  geometry,
  plainXMissing,
  setLanguage,
  windowOf,
  xdotool,
  xEnv,
} from "../support/desktop.mjs";
import { crop, luminance, pixelAt, readPng, writePng } from "../support/png.mjs";
import { readScreen } from "../support/x11_image.mjs";

const SCHEMA = "org.gnome.desktop.interface";
const KEY = "color-scheme";
// Variables of the caller's that would decide the scheme before the desktop's preference does.
const NO_CHOICE = { GTK_THEME: undefined, ADW_DEBUG_COLOR_SCHEME: undefined };
// Timeouts for a loaded machine: start-up, and a change to reach the page.
const START_TIMEOUT = 60000;
const CHANGE_TIMEOUT = 30000;

// Why these tests cannot run: the e2e prerequisites, then the tools and schema used here.
function missingHere() {
  const general = missing();
  if (general) return general;
  if (spawnSync("dbus-daemon", ["--version"]).status !== 0) return "dbus-daemon is not installed";
  const schema = spawnSync("gsettings", ["list-keys", SCHEMA], { encoding: "utf8" });
  if (schema.status !== 0 || !schema.stdout.split("\n").includes(KEY)) {
    return `no ${SCHEMA} ${KEY} key (Debian packages libglib2.0-bin, gsettings-desktop-schemas)`;
  }
  return undefined;
}

// A session bus of the test's own, with no services to start, reachable where GLib looks for the
// user's bus when no address is given: $XDG_RUNTIME_DIR/bus.
// On Wayland that folder is the compositor's, which the program must find too.
async function startPrivateBus() {
  const own = mkdtempSync(join(tmpdir(), "tessan-bus-"));
  const runtime = DISPLAY_KIND === "wayland" ? (await ensureWayland()).XDG_RUNTIME_DIR : own;
  const config = join(own, "bus.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${join(runtime, "bus")}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const daemon = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  await new Promise((done, failed) => {
    daemon.stdout.once("data", done);
    daemon.once("exit", (code) => failed(new Error(`dbus-daemon ended with status ${code}`)));
  });
  return {
    runtime,
    stop() {
      daemon.kill();
      removeTree(own);
    },
  };
}

// One desktop: a home whose config folder holds the GSettings keyfile, and the environment that
// makes both the program and the gsettings tool use it.
function makeDesktop(bus) {
  const home = makeHome();
  mkdirSync(join(home, "config"), { recursive: true });
  const env = {
    ...NO_CHOICE,
    GSETTINGS_BACKEND: "keyfile",
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_RUNTIME_DIR: bus.runtime,
  };
  return {
    home,
    env,
    set(value) {
      const run = spawnSync("gsettings", ["set", SCHEMA, KEY, value], {
        env: { ...process.env, ...env },
        encoding: "utf8",
      });
      assert.equal(run.status, 0, run.stderr);
    },
    remove() {
      removeTree(home);
    },
  };
}

// What the page sees: the media query, and the body's painted background as a luminance in 0..1.
function pageLook() {
  const [r, g, b] = getComputedStyle(document.body)
    .backgroundColor.match(/[\d.]+/g)
    .map(Number);
  return {
    dark: matchMedia("(prefers-color-scheme: dark)").matches,
    luminance: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255,
  };
}

async function waitForLook(app, dark) {
  return app.waitFor(
    (wanted) => {
      const query = matchMedia("(prefers-color-scheme: dark)").matches;
      return document.readyState === "complete" && query === wanted;
    },
    { timeout: CHANGE_TIMEOUT, message: `the page never turned ${dark ? "dark" : "light"}` },
    dark,
  );
}

function isDark(value) {
  return value < 0.25;
}

function isLight(value) {
  return value > 0.6;
}

function assertLook(look, dark) {
  assert.equal(look.dark, dark, "prefers-color-scheme: dark");
  assert.ok((dark ? isDark : isLight)(look.luminance), `the page's background, ${look.luminance}`);
}

// Where the page's top-left corner is on `screen`: the first point of the page's background with
// something else above and to its left, from which the page's top row and left column (short of
// the window's rounded bottom corners) are all background. Answers { x, y } or undefined.
function findPage(screen, colour, width, height) {
  const background = (x, y) =>
    pixelAt(screen, x, y).every((value, i) => Math.abs(value - colour[i]) <= 2);
  for (let y = 1; y + height <= screen.height; ++y) {
    for (let x = 1; x + width <= screen.width; ++x) {
      if (!background(x, y) || background(x - 1, y) || background(x, y - 1)) continue;
      let edges = true;
      for (let i = 0; edges && i < width; i += 7) edges = background(x + i, y);
      for (let j = 0; edges && j < height - 16; j += 7) edges = background(x, y + j);
      if (edges) return { x, y };
    }
  }
  return undefined;
}

// The window as the screen shows it, with the height of its title bar, or undefined where the
// screen is not read (at GDK_SCALE=2, or without weston's screenshooter). On X there is no window
// manager, so no title bar: the window is its page, where the driver says it is. On Wayland the
// window is found on the screen by its page. (The driver's own screenshots are not used: the engine
// never answers them while the page holds an absolutely positioned visually hidden label.)
async function captureWindow(app) {
  const rect = await app.windowRect();
  if (DISPLAY_KIND === "xvfb") {
    return { image: await readScreen(await ensureDisplay(), rect), titleBar: 0 };
  }
  if (DISPLAY_KIND !== "wayland") return undefined;
  const page = await app.execute(() => ({
    width: innerWidth,
    height: innerHeight,
    colour: getComputedStyle(document.body)
      .backgroundColor.match(/[\d.]+/g)
      .map(Number),
  }));
  const titleBar = rect.height - page.height;
  assert.ok(titleBar > 0, "the window draws a title bar");
  const work = mkdtempSync(join(tmpdir(), "tessan-screen-"));
  try {
    const file = join(work, "screen.png");
    // The compositor zooms a window in as it maps it: until it is done, the page is not found.
    const found = await until(
      async () => {
        if ((await captureScreen(file)) !== undefined) return { window: undefined };
        const screen = readPng(readFileSync(file));
        const at = findPage(screen, page.colour, page.width, page.height);
        return (
          at && {
            window: {
              image: crop(screen, at.x, at.y - titleBar, page.width, rect.height),
              titleBar,
            },
          }
        );
      },
      { timeout: CHANGE_TIMEOUT, interval: 250, message: "the page is not on the screen" },
    );
    return found.window;
  } finally {
    removeTree(work);
  }
}

// The title bar's luminance, from its left end (clear of the title and the close button), or
// undefined where there is none to see.
async function titleBarLuminance(app) {
  const window = await captureWindow(app);
  if (!window?.titleBar) return undefined;
  const middle = Math.floor(window.titleBar / 2);
  const samples = [10, 20, 30, 40].map((x) => luminance(pixelAt(window.image, x, middle)));
  return samples.reduce((sum, value) => sum + value) / samples.length;
}

// Why there is no title bar to read here: on X there is no window manager to draw one.
const NO_TITLE_BAR =
  DISPLAY_KIND === "wayland" ? undefined : `the ${DISPLAY_KIND} display has no window manager`;

// Checks the title bar, in a subtest of `t` that is skipped with the reason where there is none to
// read. It may follow the page by a frame.
async function assertChrome(t, app, dark) {
  const shade = dark ? "dark" : "light";
  await t.test(`the title bar is ${shade}`, { skip: NO_TITLE_BAR }, async () => {
    let value;
    const settled = async () => {
      value = await titleBarLuminance(app);
      return value !== undefined && (dark ? isDark : isLight)(value);
    };
    await until(settled, { timeout: CHANGE_TIMEOUT, interval: 500 }).catch(() => {
      assert.fail(`the title bar is not ${shade}: ${value}`);
    });
  });
}

// Saves the window as `name`.png among the artifacts, once it holds still, and answers the file's
// path.
async function saveWindow(app, name) {
  const window = await stillWindow(app, () => captureWindow(app), { timeout: CHANGE_TIMEOUT });
  assert.ok(window, `the ${DISPLAY_KIND} screen is not read here`);
  const file = join(ARTIFACTS, `${name}.png`);
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(file, writePng(window.image));
  return file;
}

describe("colour scheme", { skip: missingHere(), timeout: 240000 }, () => {
  let bus;
  before(async () => {
    bus = await startPrivateBus();
  });
  after(() => bus?.stop());

  // Starts the program on `desktop`, with `env` over it, and waits for its page.
  async function start(desktop, env = {}) {
    const app = await launch({
      home: desktop.home,
      env: { ...desktop.env, ...env },
      sessionTimeout: START_TIMEOUT,
    });
    await app.waitForLoad();
    return app;
  }

  test("the page starts as the desktop prefers and follows each change live", async (t) => {
    const cases = [
      ["default", false],
      ["prefer-dark", true],
      ["prefer-light", false],
    ];
    for (const [first] of cases) {
      const desktop = makeDesktop(bus);
      desktop.set(first);
      const app = await start(desktop);
      try {
        const dark = cases.find(([value]) => value === first)[1];
        assertLook(await app.execute(pageLook), dark);
        await assertChrome(t, app, dark);
        // Every other value, in turn, while the program runs.
        for (const [next, nextDark] of cases.filter(([value]) => value !== first)) {
          desktop.set(next);
          await waitForLook(app, nextDark);
          assertLook(await app.execute(pageLook), nextDark);
          await assertChrome(t, app, nextDark);
        }
      } finally {
        await app.quit();
        desktop.remove();
      }
    }
  });

  test("a theme named in GTK_THEME wins over the desktop's preference", async (t) => {
    const cases = [
      ["prefer-dark", "Adwaita", false],
      ["default", "Adwaita:dark", true],
    ];
    for (const [preference, theme, dark] of cases) {
      const desktop = makeDesktop(bus);
      desktop.set(preference);
      const app = await start(desktop, { GTK_THEME: theme });
      try {
        assertLook(await app.execute(pageLook), dark);
        await assertChrome(t, app, dark);
        // The desktop changing its mind changes nothing either.
        desktop.set(dark ? "prefer-light" : "prefer-dark");
        // No event can tell that a change the program ignores has reached it: neither the page
        // nor the log moves. So the page is read again only after a while longer than a change
        // the program follows takes to reach the page (the test above).
        await sleep(2000);
        assertLook(await app.execute(pageLook), dark);
        await assertChrome(t, app, dark);
      } finally {
        await app.quit();
        desktop.remove();
      }
    }
  });

  test("screenshots: the window light and dark in English, and in Russian", async (t) => {
    const desktop = makeDesktop(bus);
    desktop.set("default");
    const app = await start(desktop);
    try {
      // The start sequence fills the page in; what it shows then is the picture.
      await started(app);
      const files = [];
      assert.equal(await setLanguage(app, "en"), "en");
      files.push(await saveWindow(app, `window-light-${DISPLAY_KIND}`));
      assert.equal(await setLanguage(app, "ru"), "ru");
      files.push(await saveWindow(app, `window-ru-${DISPLAY_KIND}`));
      assert.equal(await setLanguage(app, "en"), "en");
      desktop.set("prefer-dark");
      await waitForLook(app, true);
      await assertChrome(t, app, true);
      files.push(await saveWindow(app, `window-dark-${DISPLAY_KIND}`));
      for (const file of files) {
        const picture = readPng(readFileSync(file));
        assert.ok(picture.width >= 460 && picture.height >= 800, `${file} holds the window`);
        t.diagnostic(file);
      }
    } finally {
      await app.quit();
      desktop.remove();
    }
  });
});

const FAKE_PORTAL = join(dirname(PROGRAM), "tessan-fake-portal");
// As many changes as a flood that once kept the window from answering for minutes sent.
const FLOOD = 1000000;
// The window applies the desktop's changes at most this often.
const APPLY_EVERY_MS = 200;

// The test build's settings portal on `bus`, owning the portal's name; each command is answered
// once the bus has taken what it sent (tests/e2e/programs/fake_portal.cpp).
async function startPortal(bus) {
  const env = { ...process.env, XDG_RUNTIME_DIR: bus.runtime };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(FAKE_PORTAL, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  assert.equal(await next(), "ready", "the portal did not start");
  return {
    async send(command) {
      child.stdin.write(`${command}\n`);
      assert.equal(await next(), "done", command);
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

// Runs in the page: counts the changes of prefers-color-scheme from now on.
function countSchemeChanges() {
  window.schemeChanges = 0;
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
    window.schemeChanges += 1;
  });
}

// Kilobytes of the process's memory: resident now, and at most so far.
function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
  return { rss: field("VmRSS"), peak: field("VmHWM") };
}

describe(
  "colour scheme from the settings portal",
  {
    skip: missingHere() ?? (existsSync(FAKE_PORTAL) ? undefined : `no ${FAKE_PORTAL}`),
    timeout: 300000,
  },
  () => {
    let bus;
    let portal;
    before(async () => {
      bus = await startPrivateBus();
      portal = await startPortal(bus);
    });
    after(() => {
      portal?.stop();
      bus?.stop();
    });

    async function start(desktop) {
      const app = await launch({
        home: desktop.home,
        env: desktop.env,
        sessionTimeout: START_TIMEOUT,
      });
      await app.waitForLoad();
      return app;
    }

    test("the page follows the portal's changes live, over GNOME's setting", async () => {
      const desktop = makeDesktop(bus);
      desktop.set("prefer-dark");
      await portal.send("set 2");
      const app = await start(desktop);
      try {
        assertLook(await app.execute(pageLook), false);
        for (const [value, dark] of [
          [1, true],
          [2, false],
          [1, true],
          [0, false],
        ]) {
          await portal.send(`set ${value}`);
          await waitForLook(app, dark);
          assertLook(await app.execute(pageLook), dark);
        }
      } finally {
        await app.quit();
        desktop.remove();
      }
    });

    test("forged changes are dropped, and a flood leaves the window answering on the last value", async (t) => {
      const desktop = makeDesktop(bus);
      await portal.send("set 2");
      const app = await start(desktop);
      try {
        assertLook(await app.execute(pageLook), false);
        await app.execute(countSchemeChanges);
        // Forged dark between the portal's own light: the page never turns.
        await portal.send(`forge ${app.pid()} 2000`);
        await portal.send("set 1");
        await waitForLook(app, true);
        assert.equal(
          await app.execute(() => window.schemeChanges),
          1,
          "changes after the forged ones",
        );

        // The portal's own flood, dark and light in turn, ending light, while the page calls.
        await app.execute(() => {
          window.schemeChanges = 0;
        });
        const before = memoryOf(app.pid());
        const began = Date.now();
        let flooding = true;
        const flood = portal.send(`set 1`).then(() => portal.send(`flood ${FLOOD}`));
        flood.finally(() => {
          flooding = false;
        });
        const waits = [];
        while (flooding) {
          const answer = await app.settle(() => {
            const start = performance.now();
            return window.TessanShell.invoke("platform", {}).then(() => performance.now() - start);
          });
          waits.push(answer.ok);
        }
        await flood;
        await waitForLook(app, false);
        const took = Date.now() - began;
        const after = memoryOf(app.pid());
        const changes = await app.execute(() => window.schemeChanges);
        waits.sort((a, b) => a - b);
        t.diagnostic(
          `${FLOOD} changes in ${took} ms: the page changed ${changes} times; ` +
            `${waits.length} small calls, slowest ${waits.at(-1)?.toFixed(1)} ms, ` +
            `median ${waits[waits.length >> 1]?.toFixed(1)} ms; ` +
            `resident ${before.rss >> 10} -> ${after.rss >> 10} MiB, peak ${after.peak >> 10} MiB`,
        );
        assert.ok(waits.length > 0 && waits.every((wait) => typeof wait === "number"));
        // The latest value, applied at most once a timer period.
        assert.ok(changes <= took / APPLY_EVERY_MS + 2, `${changes} changes in ${took} ms`);
        assert.deepEqual(await app.invoke("platform", {}), { ok: "other" });
      } finally {
        await app.quit();
        desktop.remove();
      }
    });
  },
);

// Right clicks go through xdotool to the X display, in its pixels.
const menuSkip = missing() ?? plainXMissing();

describe("context menu", { skip: menuSkip, timeout: 240000 }, () => {
  let app;
  let log;
  let screen;
  let window;
  before(async () => {
    screen = xEnv(await ensureDisplay());
    log = join(mkdtempSync(join(tmpdir(), "tessan-menu-")), "menus");
    app = await launch({ env: { TESSAN_MENU_LOG: log }, sessionTimeout: START_TIMEOUT });
    await app.waitForLoad();
    window = windowOf(screen, app.pid());
    assert.ok(window, "the window is on the display");
  });
  after(async () => {
    await app?.quit();
    if (log) removeTree(join(log, ".."));
  });

  // Right-clicks the middle of the element `selector` (scrolled into view), or of the selected
  // text when the selector is null, and answers the menu the program offered, as the stock
  // actions' nicks; then hands a shown menu to `leave`, which closes it.
  async function menuAt(selector, leave = closeMenu) {
    const box = await app.execute((s) => {
      if (s) document.querySelector(s).scrollIntoView({ block: "center" });
      const rect = s
        ? document.querySelector(s).getBoundingClientRect()
        : getSelection().getRangeAt(0).getBoundingClientRect();
      return {
        x: rect.left + rect.width / 2,
        y: rect.top + rect.height / 2,
        width: innerWidth,
        height: innerHeight,
      };
    }, selector);
    // The web view fills the window below its title bar, edge to edge.
    const { width, height } = geometry(screen, window);
    const side = (width - box.width) / 2;
    const top = height - box.height - side;
    const before = existsSync(log) ? readFileSync(log, "utf8").split("\n").length : 1;
    xdotool(
      screen,
      "mousemove",
      "--window",
      window,
      String(Math.round(side + box.x)),
      String(Math.round(top + box.y)),
      "click",
      "3",
    );
    // A menu's line, empty when none is shown, is written once the menu is chosen.
    const offered = () => {
      const lines = existsSync(log) ? readFileSync(log, "utf8").split("\n") : [""];
      return lines.length > before && { menu: lines[before - 1] };
    };
    const { menu } = await until(offered, {
      timeout: CHANGE_TIMEOUT,
      interval: 100,
      message: `no menu was offered on ${selector}`,
    });
    if (menu) await leave();
    return menu;
  }

  // Presses Escape until the page hears the pointer again: while a menu is open it takes the
  // pointer, and it may not be on screen yet when the program writes it down. The rounds take
  // turns: the key, then a round later a pointer move, which reaches the page once the menu has let
  // go. No event tells when it has: the page keeps the focus while the menu is open, and the
  // program writes down only the menus it offers.
  async function closeMenu() {
    await app.execute(() => {
      window.pointerSeen = false;
      addEventListener("mousemove", () => (window.pointerSeen = true), { once: true });
    });
    let step = 1;
    let pressed = false;
    await until(
      async () => {
        if (await app.execute(() => window.pointerSeen)) return true;
        if (pressed) {
          xdotool(screen, "mousemove_relative", "--", String(step), "0");
          step = -step;
        } else {
          xdotool(screen, "key", "Escape");
        }
        pressed = !pressed;
        return false;
      },
      { timeout: CHANGE_TIMEOUT, interval: 300, message: "the menu did not close" },
    );
  }

  function select(selector) {
    return app.execute((s) => {
      // As a user selecting text would, away from the text field a menu was last asked on.
      document.activeElement?.blur();
      const selection = getSelection();
      selection.removeAllRanges();
      if (s) {
        const range = document.createRange();
        range.selectNodeContents(document.querySelector(s));
        selection.addRange(range);
      }
      return selection.toString();
    }, selector);
  }

  test("a text field offers the editing actions alone", async () => {
    await select(null);
    assert.equal(await menuAt("#profile-text"), "cut copy paste separator select-all");
  });

  // The menu's Paste is the window's own, as Ctrl+V is: the text still arrives where the caret is.
  test("the text field's Paste pastes what was copied", async () => {
    const copied = await select("#app-version");
    assert.ok(copied, "text is selected");
    xdotool(screen, "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+c");
    await select(null);
    await app.execute(() => {
      const field = document.getElementById("profile-text");
      field.value = "";
      field.focus();
      // The engine's own paste would send the page a paste event; the window's sends none.
      window.enginePasted = false;
      field.addEventListener("paste", () => (window.enginePasted = true), { once: true });
    });
    // The entry's mnemonic chooses it.
    const menu = await menuAt("#profile-text", async () => {
      const pasted = () => app.execute(() => document.getElementById("profile-text").value);
      await until(
        async () => {
          if ((await pasted()) !== "") return true;
          xdotool(screen, "key", "p");
          return false;
        },
        { timeout: CHANGE_TIMEOUT, interval: 300, message: "Paste put nothing in the field" },
      );
    });
    assert.equal(menu, "cut copy paste separator select-all");
    assert.equal(await app.execute(() => document.getElementById("profile-text").value), copied);
    assert.equal(await app.execute(() => window.enginePasted), false);
  });

  test("selected text offers Copy alone, and the rest of the page no menu", async () => {
    assert.ok(await select("#app-version"), "text is selected");
    assert.equal(await menuAt(null), "copy");
    await select(null);
    assert.equal(await menuAt("#profile-state"), "");
    assert.equal(await menuAt(".brand img"), "");
  });
});
