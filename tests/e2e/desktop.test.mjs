// The window as the person in front of it meets it: the page fits its window in both languages,
// the message line stays in view at every size, the switch's track stands out from its card, the
// page is drawn in the desktop's interface font, start-up shows neither a white frame in the dark
// style nor English when Russian is chosen, the desktop's keys work, and a huge paste leaves the
// window answering. Keys, pastes and start-up frames go through the X server (xdotool, and the
// screen read over the X protocol), so those run on the plain X display only. Start-up frames are
// saved among the artifacts (startup-dark-*.png, startup-ru-*.png).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";

import {
  ARTIFACTS,
  DISPLAY_KIND,
  ensureDisplay,
  launch,
  makeHome,
  missing,
  PROGRAM,
  removeTree,
  spawnProgram,
  started,
  stillWindow,
  until,
} from "../support/driver.mjs";
import {
  focusWindow,
  geometry,
  plainXMissing,
  press,
  setLanguage,
  storeRussian,
  typeKeys,
  windowOf,
  xEnv,
} from "../support/desktop.mjs";
import { crop as cropImage, pixelAt, writePng } from "../support/png.mjs";
import { importLink } from "../support/fixtures.mjs";
import { readScreen } from "../support/x11_image.mjs";

const START_TIMEOUT = 60000;
const PROFILE_FIELD_LIMIT = 262144;
const FOUND = "Only the Tessan profile found in the pasted text was put in the field.";
const CUT = "The pasted text was too long and was cut. A Tessan profile is never that long.";
const LOG_BUTTONS = ["back", "copy-log", "refresh-log", "export-json", "export-csv", "clear-log"];

const xSkip = missing() ?? plainXMissing();

async function start(options = {}) {
  return started(await launch({ sessionTimeout: START_TIMEOUT, ...options }), {
    timeout: START_TIMEOUT,
  });
}

// Where the page's document ends, and where each element is, at the top of the page.
function layout(app, ids) {
  return app.execute((names) => {
    scrollTo(0, 0);
    const boxes = {};
    for (const id of names) {
      const box = document.getElementById(id).getBoundingClientRect();
      boxes[id] = { top: box.top, bottom: box.bottom, left: box.left, right: box.right };
    }
    return {
      width: innerWidth,
      height: innerHeight,
      scrollHeight: document.documentElement.scrollHeight,
      boxes,
    };
  }, ids);
}

function assertInView(page, id, why) {
  const box = page.boxes[id];
  assert.ok(
    box.top >= 0 && box.bottom <= page.height && box.left >= 0 && box.right <= page.width,
    `${id} is in view ${why}: ${JSON.stringify(box)} in ${page.width}x${page.height}`,
  );
}

describe("the page fits its window", { skip: missing(), timeout: 300000 }, () => {
  let app;
  before(async () => {
    app = await start();
  });
  after(() => app?.quit());

  test("home at 460 by 800, in both languages: no scrolling, the message line in view", async () => {
    for (const code of ["en", "ru"]) {
      assert.equal(await setLanguage(app, code), code);
      // Each counter's term keeps clear of the next one's in its row.
      const gaps = await app.execute(() => {
        const terms = [...document.querySelectorAll(".counters dt")].map((term) => {
          const text = document.createRange();
          text.selectNodeContents(term);
          const box = text.getBoundingClientRect();
          return {
            top: Math.round(term.getBoundingClientRect().top),
            left: box.left,
            right: box.right,
          };
        });
        return terms
          .slice(1)
          .flatMap((term, i) =>
            term.top === terms[i].top ? [Math.round(term.left - terms[i].right)] : [],
          );
      });
      assert.ok(
        gaps.length > 0 && gaps.every((gap) => gap >= 6),
        `${code}: the terms' gaps ${gaps}`,
      );
      const page = await layout(app, ["message", "open-log"]);
      assert.deepEqual([page.width, page.height], [460, 800]);
      assert.ok(page.scrollHeight <= page.height, `${code}: the page is ${page.scrollHeight} high`);
      assertInView(page, "message", code);
      assertInView(page, "open-log", code);
    }
  });

  test("an armed Forget keeps the size of its button and of its row", async () => {
    const measure = () =>
      app.execute(() => {
        const button = document.getElementById("forget");
        const row = button.parentElement.getBoundingClientRect();
        const box = button.getBoundingClientRect();
        const line = document.getElementById("message").getBoundingClientRect();
        return {
          label: button.textContent,
          button: [box.width, box.height],
          row: [row.width, row.height],
          top: box.top,
          messageInView: line.top >= 0 && line.bottom <= innerHeight,
        };
      });
    for (const code of ["en", "ru"]) {
      await setLanguage(app, code);
      const plain = await measure();
      await app.click("#forget");
      const armed = await measure();
      assert.notEqual(armed.label, plain.label, `${code}: the first click arms Forget`);
      assert.deepEqual(
        { button: armed.button, row: armed.row, top: armed.top },
        { button: plain.button, row: plain.row, top: plain.top },
        `${code}: arming moved something`,
      );
      assert.ok(armed.messageInView, `${code}: the warning is in view`);
      await app.execute(() => disarm(FORGET_CONFIRMATION));
    }
  });

  // Saved connections come from a native service this build lacks: the page is given two, as
  // such a service would list them, one with a long name, and Remove is armed in the same turn,
  // before the page reads its list again.
  test("an armed Remove keeps the size of its button and of its row, at 460 and at 380 wide", async () => {
    const startRect = await app.windowRect();
    try {
      for (const width of [460, 380]) {
        await app.setWindowRect({ ...startRect, width });
        for (const code of ["en", "ru"]) {
          await setLanguage(app, code);
          const [plain, armed] = await app.execute(() => {
            state.listSupported = true;
            state.profileList = TessanLogic.parseProfileList({
              profiles: [
                { id: "a", name: "Home", address: "203.0.113.7" },
                { id: "b", name: "A connection with a rather long name", address: "198.51.100.1" },
              ],
              selected: "a",
            });
            drawList();
            render(state.lastSnapshot);
            const row = state.rows[1];
            const measure = () => {
              const box = row.remove.getBoundingClientRect();
              const item = row.item.getBoundingClientRect();
              return {
                label: row.remove.textContent,
                button: [box.width, box.height],
                row: [item.width, item.height],
                inside: box.left >= item.left && box.right <= item.right,
              };
            };
            const before = measure();
            row.remove.click();
            const after = measure();
            disarm(removalConfirmation(state.profileList.profiles[1]));
            return [before, after];
          });
          const where = `${code} at ${width}`;
          assert.notEqual(armed.label, plain.label, `${where}: the first click arms Remove`);
          assert.deepEqual(
            { button: armed.button, row: armed.row },
            { button: plain.button, row: plain.row },
            `${where}: arming moved something`,
          );
          assert.ok(armed.inside, `${where}: Remove stays inside its row`);
        }
      }
    } finally {
      await app.setWindowRect(startRect);
    }
  });

  test("the log screen fits 460 by 800 in both languages, every button in view", async () => {
    for (const code of ["en", "ru"]) {
      await setLanguage(app, code);
      await app.click("#open-log");
      await app.waitFor(() => document.getElementById("log-message").textContent !== "");
      const page = await layout(app, [...LOG_BUTTONS, "connection-log"]);
      assert.ok(page.scrollHeight <= page.height, `${code}: the log is ${page.scrollHeight} high`);
      for (const id of LOG_BUTTONS) assertInView(page, id, `on the log screen in ${code}`);
      await app.click("#back");
    }
  });

  test("at the smallest size the message line stays in view wherever the page is scrolled", async () => {
    const startRect = await app.windowRect();
    try {
      await app.setWindowRect({ width: 100, height: 100 });
      await app.waitFor(() => innerWidth === 380 && innerHeight === 560);
      for (const code of ["en", "ru"]) {
        await setLanguage(app, code);
        for (const at of ["top", "middle", "bottom"]) {
          const page = await app.execute((where) => {
            const end = document.documentElement.scrollHeight - innerHeight;
            scrollTo(0, { top: 0, middle: end / 2, bottom: end }[where]);
            const box = document.getElementById("message").getBoundingClientRect();
            return { end, top: box.top, bottom: box.bottom, height: innerHeight };
          }, at);
          assert.ok(page.end > 0, `${code}: the page scrolls at 380 by 560`);
          assert.ok(
            page.top >= 0 && page.bottom <= page.height,
            `${code}, scrolled to the ${at}: the message line at ${page.top}..${page.bottom}`,
          );
        }
      }
    } finally {
      await app.setWindowRect({ width: startRect.width, height: startRect.height });
      await setLanguage(app, "en");
    }
  });
});

// WCAG's contrast ratio of two "rgb(r, g, b)" colours.
function contrast(first, second) {
  const channel = (value) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const lum = (text) => {
    const [r, g, b] = text.match(/[\d.]+/g).map(Number);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const [light, dark] = [lum(first), lum(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

describe("the desktop look", { skip: missing(), timeout: 300000 }, () => {
  // On the plain X display the colours are read from the screen, as drawn; elsewhere from the
  // page's computed style.
  test("the switch's off track stands out from its card by 3:1, and the dropdown takes the page's colours, light and dark", async (t) => {
    for (const theme of ["Adwaita", "Adwaita:dark"]) {
      const app = await start({ env: { GTK_THEME: theme } });
      try {
        const page = await app.execute(() => {
          document.activeElement?.blur();
          const toggle = document.getElementById("toggle");
          const track = toggle.nextElementSibling;
          const box = track.getBoundingClientRect();
          const select = document.getElementById("language").getBoundingClientRect();
          return {
            checked: toggle.checked,
            // Inside the track right of the knob, beside the track on the card, and inside the
            // dropdown left of its text.
            points: {
              track: [box.right - 12, box.top + box.height / 2],
              card: [box.left - 6, box.top + box.height / 2],
              select: [select.left + 4, select.top + select.height / 2],
            },
            computed: {
              track: getComputedStyle(track).backgroundColor,
              card: getComputedStyle(toggle.closest(".card")).backgroundColor,
              knob: getComputedStyle(track, "::before").backgroundColor,
              select: getComputedStyle(document.getElementById("language")).backgroundColor,
              page: getComputedStyle(document.body).backgroundColor,
            },
          };
        });
        assert.equal(page.checked, false);
        let colours = page.computed;
        if (DISPLAY_KIND === "xvfb") {
          const rect = await app.windowRect();
          const display = await ensureDisplay();
          const { image: screen } = await stillWindow(app, async () => ({
            image: await readScreen(display, rect),
          }));
          const drawn = (name) => {
            const [x, y] = page.points[name].map(Math.round);
            return `rgb(${pixelAt(screen, x, y).join(", ")})`;
          };
          colours = {
            ...colours,
            track: drawn("track"),
            card: drawn("card"),
            select: drawn("select"),
          };
        }
        const ratio = contrast(colours.track, colours.card);
        t.diagnostic(
          `${theme}: track ${colours.track} on card ${colours.card}, ${ratio.toFixed(2)}:1`,
        );
        assert.ok(ratio >= 3, `${theme}: ${ratio.toFixed(2)}:1`);
        assert.ok(contrast(colours.knob, colours.track) >= 3, `${theme}: the knob on its track`);
        assert.equal(colours.select, page.computed.page, `${theme}: the dropdown's background`);
      } finally {
        await app.quit();
      }
    }
  });

  const iniSkip =
    DISPLAY_KIND === "wayland" ? "on Wayland GSettings decides over settings.ini (below)" : false;
  test("the page is drawn in the desktop's interface font", { skip: iniSkip }, async () => {
    // GTK's own settings file, which X11 reads without an XSETTINGS manager.
    const home = makeHome();
    try {
      mkdirSync(join(home, "config", "gtk-4.0"), { recursive: true });
      writeFileSync(
        join(home, "config", "gtk-4.0", "settings.ini"),
        "[Settings]\ngtk-font-name=DejaVu Serif 11\n",
      );
      const app = await start({ home });
      try {
        const font = await app.execute(() => {
          const probe = (family) => {
            const span = document.createElement("span");
            span.textContent = "Tessan connection log, 0123456789";
            if (family) span.style.fontFamily = family;
            document.getElementById("message").after(span);
            const width = span.getBoundingClientRect().width;
            span.remove();
            return width;
          };
          return {
            family: getComputedStyle(document.body).fontFamily,
            page: probe(""),
            serif: probe('"DejaVu Serif"'),
            sans: probe('"DejaVu Sans"'),
          };
        });
        assert.equal(font.family, '"DejaVu Serif"');
        assert.equal(font.page, font.serif, "the text is set in DejaVu Serif");
        assert.notEqual(font.page, font.sans);
      } finally {
        await app.quit();
      }
    } finally {
      removeTree(home);
    }
  });
});

const gsettingsSkip =
  missing() ??
  (DISPLAY_KIND === "wayland"
    ? undefined
    : "GTK takes GSettings' font on Wayland; on X11 an XSETTINGS manager hands it over");

describe("the desktop's font, from GSettings", { skip: gsettingsSkip, timeout: 300000 }, () => {
  test("at start and live, as gsettings sets it in the keyfile backend", async () => {
    const home = makeHome();
    const env = { GSETTINGS_BACKEND: "keyfile", XDG_CONFIG_HOME: join(home, "config") };
    const set = (value) => {
      const run = spawnSync(
        "gsettings",
        ["set", "org.gnome.desktop.interface", "font-name", value],
        { env: { ...process.env, ...env }, encoding: "utf8" },
      );
      assert.equal(run.status, 0, run.stderr);
    };
    try {
      mkdirSync(join(home, "config"), { recursive: true });
      set("DejaVu Serif 11");
      const app = await start({ home, env });
      try {
        const family = () => app.execute(() => getComputedStyle(document.body).fontFamily);
        assert.equal(await family(), '"DejaVu Serif"');
        set("DejaVu Sans Mono 10");
        await app.waitFor(
          () => getComputedStyle(document.body).fontFamily === '"DejaVu Sans Mono"',
          { timeout: 30000, message: "the page did not follow the new font" },
        );
      } finally {
        await app.quit();
      }
    } finally {
      removeTree(home);
    }
  });
});

describe("desktop keys", { skip: xSkip, timeout: 300000 }, () => {
  test("Escape and Alt+Left on the log screen do what Back does", async () => {
    const app = await start();
    try {
      for (const key of ["Escape", "alt+Left"]) {
        await app.click("#open-log");
        await app.waitFor(() => !document.getElementById("log").hidden);
        await app.execute(() => document.getElementById("connection-log").focus());
        await press(app, key);
        await app.waitFor(
          () =>
            !document.getElementById("home").hidden &&
            document.getElementById("log").hidden &&
            document.activeElement.id === "open-log",
          { message: `${key} did not go back` },
        );
      }
    } finally {
      await app.quit();
    }
  });

  test("Ctrl+W and Ctrl+Q close the window, and the program ends with status 0", async () => {
    for (const key of ["ctrl+w", "ctrl+q"]) {
      const app = await start();
      try {
        await app.execute(() => document.getElementById("profile-text").focus());
        await press(app, key);
        assert.equal(await app.exitStatus({ timeout: 30000 }), 0, key);
      } finally {
        await app.quit();
      }
    }
  });
});

// Puts `length` characters (from `unit`, repeated, between `prefix` and `suffix`) on the clipboard
// through the page's own copy event, on a real Ctrl+C.
async function copyToClipboard(app, prefix, unit, length, suffix = "") {
  await app.execute(
    (head, piece, count, tail) => {
      const text = head + piece.repeat(Math.ceil((count - head.length) / piece.length));
      document.addEventListener(
        "copy",
        (event) => {
          event.clipboardData.setData("text/plain", text.slice(0, count - tail.length) + tail);
          event.preventDefault();
          window.copied = true;
        },
        { once: true },
      );
      window.copied = false;
      document.getElementById("home-title").focus();
    },
    prefix,
    unit,
    length,
    suffix,
  );
  await press(app, "ctrl+c");
  await app.waitFor(() => window.copied === true);
}

describe("large pastes", { skip: xSkip, timeout: 300000 }, () => {
  let app;
  before(async () => {
    app = await start();
  });
  after(() => app?.quit());

  async function pasteIntoField() {
    await app.execute(() => {
      const field = document.getElementById("profile-text");
      field.value = "";
      field.focus();
      document.getElementById("message").textContent = "";
    });
    // Timed from the key alone, not from finding the window.
    const env = await focusWindow(app);
    const began = Date.now();
    typeKeys(env, ["ctrl+v"]);
    const result = await app.waitFor(
      () => {
        const field = document.getElementById("profile-text");
        return (
          field.value.length > 0 && {
            length: field.value.length,
            head: field.value.slice(0, 17),
            message: document.getElementById("message").textContent,
          }
        );
      },
      { timeout: 60000, message: "the paste never reached the field" },
    );
    return { ...result, took: Date.now() - began };
  }

  test("the longest import link is pasted whole", async (t) => {
    const link = 17 + Math.ceil((133120 * 4) / 3);
    await copyToClipboard(app, "tessan5://import/", "eyJhIjoiYiJ9", link);
    const pasted = await pasteIntoField();
    t.diagnostic(`a ${link}-character link pasted in ${pasted.took} ms`);
    assert.deepEqual(
      { length: pasted.length, head: pasted.head, message: pasted.message },
      { length: link, head: "tessan5://import/", message: "" },
    );
  });

  test("a 30 MiB paste is cut to what the field takes, said so, and the window answers", async (t) => {
    await copyToClipboard(app, "", "A", 30 * 1024 * 1024);
    const pasted = await pasteIntoField();
    t.diagnostic(`a 30 MiB paste answered in ${pasted.took} ms`);
    assert.equal(pasted.length, PROFILE_FIELD_LIMIT);
    assert.equal(pasted.message, CUT);
    // The window still answers: the field can be emptied and typed into.
    await press(app, "ctrl+a", "BackSpace", "x");
    await app.waitFor(() => document.getElementById("profile-text").value === "x");
  });

  // The texts that take the field's layout longest, as long as a paste may bring: each goes in
  // only as far as the field lays it out fast (no profile is found in them), and the window
  // answers. Each row's time, from the key to the first answer after the paste, is reported.
  test("texts slow to lay out are cut to what the field shows fast, and the window answers", async (t) => {
    const SHOWN =
      "No Tessan profile was found in the pasted text, and it was cut to what the field can show.";
    const cases = [
      { name: "mixed-direction letters", unit: "a\u05d0", length: 1024 },
      { name: "Arabic among Latin", unit: "a\u0627", length: 1024 },
      { name: "combining marks", unit: "a\u0301\u0302\u0303", length: 1024 },
      { name: "bytes read as U+FFFD", unit: "\ufffd", length: 1024 },
      { name: "a tab every other character", unit: "a\t", length: 131072 },
    ];
    for (const c of cases) {
      await copyToClipboard(app, "", c.unit, PROFILE_FIELD_LIMIT);
      const pasted = await pasteIntoField();
      t.diagnostic(`${c.name}: ${PROFILE_FIELD_LIMIT} units pasted, answered in ${pasted.took} ms`);
      assert.deepEqual([pasted.length, pasted.message], [c.length, SHOWN], c.name);
    }
    await press(app, "ctrl+a", "BackSpace", "x");
    await app.waitFor(() => document.getElementById("profile-text").value === "x");
  });

  // Another program's clipboard is read as a stream. It stays below the size the X server's
  // clipboard sends in steps: GTK's X11 clipboard does not finish such a transfer on this
  // display, for its own reading as for the engine's. A profile of two-byte characters, too long
  // for the field to show as it is, goes in as its import link, which holds it only if all of it
  // arrived.
  test("a paste from another program arrives whole", async (t) => {
    const length = 60000;
    const profile = `{"n":"${"\u0416".repeat(length - 8)}"}`;
    const owner = await start();
    try {
      await copyToClipboard(owner, '{"n":"', "\u0416", length, '"}');
      const pasted = await pasteIntoField();
      t.diagnostic(`${length} characters from another program pasted in ${pasted.took} ms`);
      const field = await app.execute(() => document.getElementById("profile-text").value);
      assert.ok(field === importLink(profile), "the field holds the whole profile's link");
      assert.equal(pasted.message, FOUND);
    } finally {
      await owner.quit();
    }
  });
});

const CLIPBOARD_OWNER = join(dirname(PROGRAM), "tessan-clipboard-owner");

// Another program owning the X clipboard, answering its requests as told; each command answers a
// line (tests/e2e/programs/clipboard_owner.cpp).
async function startClipboardOwner() {
  const env = { ...process.env, DISPLAY: await ensureDisplay() };
  const child = spawn(CLIPBOARD_OWNER, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  assert.equal(await next(), "ready", "the clipboard owner did not start");
  const ask = async (command) => {
    child.stdin.write(`${command}\n`);
    return next();
  };
  return {
    ask,
    async send(command) {
      assert.equal(await ask(command), "done", command);
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

// Kilobytes of the process's resident memory.
function residentOf(pid) {
  return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+)/m)[1]);
}

describe(
  "pastes from a clipboard that holds or stalls its transfers",
  {
    skip: xSkip ?? (existsSync(CLIPBOARD_OWNER) ? undefined : `no ${CLIPBOARD_OWNER}`),
    timeout: 300000,
  },
  () => {
    const PRESSES = 300;

    test("many presses read one paste at a time, and a stalled one is let go", async (t) => {
      const app = await start();
      const owner = await startClipboardOwner();
      try {
        await app.execute(() => document.getElementById("profile-text").focus());
        const env = await focusWindow(app);
        // Held: every press waits on the owner, then each is answered, and only the last read is
        // pasted. Stalled: every press starts a transfer that never ends, and none is pasted.
        for (const mode of ["hold", "stall"]) {
          await app.execute(() => {
            document.getElementById("profile-text").value = "";
          });
          await owner.send(mode);
          const asked = Number(await owner.ask("count"));
          const before = residentOf(app.pid());
          const keys = Array(PRESSES).fill("ctrl+v");
          const typed = spawnSync("xdotool", ["key", "--clearmodifiers", "--delay", "2", ...keys], {
            env,
          });
          assert.equal(typed.status, 0, "xdotool key");
          await until(async () => Number(await owner.ask("count")) >= asked + PRESSES, {
            timeout: 60000,
            message: "the presses did not all reach the clipboard's owner",
          });
          const grown = residentOf(app.pid()) - before;
          if (mode === "hold") {
            await owner.send("release");
            await app.waitFor(() => /paste-/.test(document.getElementById("profile-text").value), {
              timeout: 30000,
              message: "the held paste never came",
            });
          }
          // One paste more, answered at once, comes after whatever the presses brought.
          await owner.send("answer end");
          typeKeys(env, ["ctrl+v"]);
          const value = await app.waitFor(
            () => {
              const text = document.getElementById("profile-text").value;
              return text.endsWith("end") && text;
            },
            { timeout: 30000, message: `the paste after ${mode} never came` },
          );
          const pastes = value.match(/paste-\d+/g) ?? [];
          t.diagnostic(
            `${PRESSES} presses, ${mode}: ${pastes.length} pasted, resident +${grown >> 10} MiB`,
          );
          assert.equal(value, mode === "hold" ? `${pastes[0]}end` : "end");
        }
      } finally {
        owner.stop();
        await app.quit();
      }
    });
  },
);

// Frames of the window's area on the X screen, read as fast as the X server answers, from the
// moment `begin` is called until `done()` answers true or 20 s pass; each as { at, image }.
async function framesDuring(rect, begin, done) {
  const display = await ensureDisplay();
  const frames = [];
  const started = Date.now();
  await begin();
  while (Date.now() - started < 20000) {
    frames.push({ at: Date.now() - started, image: await readScreen(display, rect) });
    if (await done(frames.at(-1).image)) break;
  }
  return frames;
}

// Whether a picture holds a pixel of `colour` ([r, g, b], give or take 3 in each channel).
function hasColour({ pixels, channels }, colour) {
  for (let at = 0; at < pixels.length; at += channels) {
    if (colour.every((value, c) => Math.abs(pixels[at + c] - value) <= 3)) return true;
  }
  return false;
}

// The share of a picture's pixels that are near white.
function whiteShare({ pixels, channels }) {
  let white = 0;
  const count = pixels.length / channels;
  for (let at = 0; at < pixels.length; at += channels) {
    if (pixels[at] > 240 && pixels[at + 1] > 240 && pixels[at + 2] > 240) white += 1;
  }
  return white / count;
}

// How far apart two pictures of one size are: the sum of their channels' differences.
function distance(first, second) {
  let sum = 0;
  for (let at = 0; at < first.pixels.length; ++at) {
    sum += Math.abs(first.pixels[at] - second.pixels[at]);
  }
  return sum;
}

function saveFrame(name, image) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, `${name}.png`);
  writeFileSync(file, writePng(image));
  return file;
}

describe("start-up frames", { skip: xSkip, timeout: 300000 }, () => {
  test("a dark start shows no white frame", async (t) => {
    const home = makeHome();
    try {
      const frames = await plainStartFrames({ home, env: { GTK_THEME: "Adwaita:dark" } }, (image) =>
        hasColour(image, ACCENT),
      );
      t.diagnostic(`${frames.length} frames in ${frames.at(-1).at} ms`);
      frames.forEach((frame, index) => {
        if (index < 3 || index === frames.length - 1) {
          t.diagnostic(saveFrame(`startup-dark-${index}`, frame.image));
        }
        const share = whiteShare(frame.image);
        assert.ok(
          share < 0.01,
          `frame ${index} at ${frame.at} ms is ${(share * 100).toFixed(1)}% white`,
        );
      });
      assert.ok(hasColour(frames.at(-1).image, ACCENT), "the page was drawn");
    } finally {
      removeTree(home);
    }
  });

  test("with Russian stored, no frame shows the page in English", async (t) => {
    // The Connection log button as drawn in each language, where each language's layout puts it.
    const app = await start();
    const buttons = {};
    try {
      const display = await ensureDisplay();
      const rect = await app.windowRect();
      const place = () =>
        app.execute(() => {
          const found = document.getElementById("open-log").getBoundingClientRect();
          return [found.left, found.top, found.width, found.height].map(Math.round);
        });
      const screenArea = ([x, y, width, height]) => ({
        x: rect.x + x,
        y: rect.y + y,
        width,
        height,
      });
      // The screen may still show the frame before (a blank page at the start, the English
      // layout after the switch): the button is taken once it is drawn in its accent and two reads
      // in a row agree.
      const drawn = async (box, language) => {
        let previous;
        return until(
          async () => {
            const image = await readScreen(display, screenArea(box));
            const steady = hasColour(image, ACCENT) && previous && distance(image, previous) === 0;
            previous = image;
            return steady && { box, image };
          },
          { timeout: 10000, interval: 0, message: `the button was never drawn in ${language}` },
        );
      };
      buttons.en = await drawn(await place(), "English");
      await setLanguage(app, "ru");
      buttons.ru = await drawn(await place(), "Russian");
    } finally {
      await app.quit();
    }
    // Whether a frame shows the button as drawn in `code`: at that layout's place, (nearly) the
    // same picture.
    const shows = (image, code) => {
      const [x, y, width, height] = buttons[code].box;
      const part = cropImage(image, x, y, width, height);
      return distance(part, buttons[code].image) / part.pixels.length < 3;
    };
    // Russian stored by a run of the test shell, whose page shares the app's origin and storage;
    // then the program starts cold, as a user starts it.
    const home = makeHome();
    try {
      await storeRussian(home);
      const frames = await plainStartFrames({ home }, (image) => shows(image, "ru"));
      t.diagnostic(`${frames.length} frames in ${frames.at(-1).at} ms`);
      assert.ok(shows(frames.at(-1).image, "ru"), "the page was drawn in Russian");
      frames.forEach((frame, index) => {
        if (index >= frames.length - 2) t.diagnostic(saveFrame(`startup-ru-${index}`, frame.image));
        assert.ok(!shows(frame.image, "en"), `the frame at ${frame.at} ms is in English`);
      });
    } finally {
      removeTree(home);
    }
  });
});

const ACCENT = [0x9c, 0x7c, 0xd7];

// Starts the program without a driver, as a user would, and answers the frames of its window from
// the moment it is on the screen until `done(image)` answers true; the program is then ended.
async function plainStartFrames({ home, env = {} }, done) {
  const screen = xEnv(await ensureDisplay());
  const program = await spawnProgram({ home, env });
  const ended = new Promise((finished) =>
    program.exitCode !== null ? finished() : program.on("exit", finished),
  );
  try {
    // Searched for every 25 ms: a busy loop of searches would keep the program itself from the
    // processor.
    const window = await until(
      () => {
        if (program.exitCode !== null) {
          throw new Error(
            `the program ended with status ${program.exitCode} before its window showed`,
          );
        }
        return windowOf(screen, program.pid);
      },
      { timeout: START_TIMEOUT, interval: 25, message: "the window never showed" },
    );
    const rect = geometry(screen, window);
    return await framesDuring(rect, () => undefined, done);
  } finally {
    program.kill();
    await ended;
  }
}
