// The page's keyboard and screen-reader manners in the shipped program's real web view: keys
// typed through the X server (xdotool), so focus rings, Tab order and the engine's own dropping
// of the focus behave as for a user; and axe-core's rules on each screen in both colour schemes
// and both languages.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";

import { DISPLAY_KIND, launch, missing, PROGRAM, started } from "../support/driver.mjs";
import { press, setLanguage, xdotoolMissing } from "../support/desktop.mjs";
import { importLink } from "../support/fixtures.mjs";

const PROFILE = '{"v":5,"name":"e2e manners"}';
const LINK = importLink(PROFILE);
const AXE_SOURCE = axeSource();
// The web view's own light style, unless a test asks for the dark one.
const LIGHT = { GTK_THEME: "Adwaita" };
const DARK = { GTK_THEME: "Adwaita:dark" };

// axe-core's script, or null where the page test packages are not installed.
function axeSource() {
  try {
    return readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  } catch {
    return null;
  }
}

// Keys are typed through the X server.
function keyboardMissing() {
  if (DISPLAY_KIND === "wayland") return "keys are typed through X, and this display is Wayland";
  return xdotoolMissing() ?? missing(PROGRAM);
}

function axeMissing() {
  return AXE_SOURCE === null ? "axe-core is not installed (npm ci)" : missing(PROGRAM);
}

async function open({ args = [], env = LIGHT } = {}) {
  const app = await launch({ args, env: { MESA_SHADER_CACHE_DISABLE: "true", ...env } });
  return started(app);
}

// A page script body describing what holds the focus: its id or, for a connection row's
// control, the connection and the control ("b:radio"); and whether it shows as keyboard focus.
const DESCRIBE_FOCUS = `
  const active = document.activeElement;
  if (!active || active === document.body) return { at: "body", visible: false };
  const item = active.closest("#profile-list > li");
  let at = active.id;
  if (item) {
    const radio = item.querySelector("input[type=radio]");
    const buttons = [...item.querySelectorAll("button")];
    const which = active === radio ? "radio" : ["rename", "remove"][buttons.indexOf(active)];
    at = (radio ? radio.value : "?") + ":" + which;
  }
  return { at, visible: active.matches(":focus-visible") };`;

function focusNow(app) {
  return app.execute(DESCRIBE_FOCUS);
}

// Presses a key and waits until the focus has moved on from where it was.
async function step(app, key) {
  const from = (await focusNow(app)).at;
  await press(app, key);
  await app.waitFor(
    `return (() => {${DESCRIBE_FOCUS}})().at !== arguments[0];`,
    {
      message: `the focus stayed on ${from} after ${key}`,
    },
    from,
  );
  return focusNow(app);
}

// Tabs until `id` holds the focus.
async function tabTo(app, id) {
  const walked = [(await focusNow(app)).at];
  for (let i = 0; i < 20 && walked.at(-1) !== id; i++) {
    walked.push((await step(app, "Tab")).at);
  }
  assert.equal(walked.at(-1), id, `Tab went ${walked.join(", ")}`);
}

// The ring the focused control shows: on the switch's drawn track, elsewhere on the control.
function ringOf(app, id) {
  return app.execute((target) => {
    const element = document.getElementById(target);
    const drawn = element.closest(".switch") ? element.nextElementSibling : element;
    const style = getComputedStyle(drawn);
    return `${style.outlineStyle} ${style.outlineWidth}`;
  }, id);
}

// The controls sorted as a reader meets them: top to bottom, left to right within a line.
async function visualOrder(app, ids) {
  const boxes = await app.execute((shown) => {
    return shown.map((id) => {
      const element = document.getElementById(id);
      const box = (element.closest(".switch") || element).getBoundingClientRect();
      return { id, top: Math.round(box.top), left: Math.round(box.left) };
    });
  }, ids);
  return boxes.sort((a, b) => a.top - b.top || a.left - b.left).map((box) => box.id);
}

describe(
  "the keyboard in the shipped program",
  { skip: keyboardMissing(), timeout: 180000 },
  () => {
    let app;
    before(async () => {
      app = await open();
    });
    after(() => app?.quit());

    test("Tab walks the home screen in visual order, each control showing a ring", async () => {
      const order = [
        "toggle",
        "profile-text",
        "save",
        "begin-enrollment",
        "pick-profile",
        "forget",
        "language",
        "open-log",
      ];
      assert.equal(await ringOf(app, "toggle"), "none 0px", "no ring without focus");
      const walked = [];
      for (let i = 0; i < order.length; i++) {
        const focus = await step(app, "Tab");
        walked.push(focus.at);
        assert.equal(focus.visible, true, `${focus.at} matches :focus-visible`);
        assert.equal(await ringOf(app, focus.at), "solid 2px", `${focus.at} shows a ring`);
      }
      assert.deepEqual(walked, order);
      assert.deepEqual(await visualOrder(app, order), order);
    });

    test("Tab comes round at either end, and the focus never leaves the page", async () => {
      await tabTo(app, "open-log");
      assert.deepEqual(await step(app, "Tab"), { at: "toggle", visible: true });
      assert.deepEqual(await step(app, "shift+Tab"), { at: "open-log", visible: true });
      // What is typed next goes to the page's own control, not to a hidden field.
      await press(app, "space");
      await app.waitFor(() => !document.getElementById("log").hidden, { message: "no log screen" });
      await tabTo(app, "back");
      await press(app, "Return");
      await app.waitFor(() => !document.getElementById("home").hidden, { message: "no home" });
    });

    test("the switch keeps the focus through a failed connect; disabled, it looks it", async () => {
      await tabTo(app, "toggle");
      await app.execute(() => {
        window.switchMoves = 0;
        document
          .getElementById("toggle")
          .addEventListener("change", () => (window.switchMoves += 1));
        return true;
      });
      await press(app, "space");
      await app.waitFor(
        () => {
          const toggle = document.getElementById("toggle");
          return window.switchMoves === 1 && !toggle.disabled && !toggle.checked;
        },
        { message: "the failed connect did not end" },
      );
      // The engine drops the focus of a disabled control in its next rendering update, after that
      // frame's animation callbacks: by the next frame's callbacks it has looked.
      await app.settle(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      );
      assert.deepEqual(await focusNow(app), { at: "toggle", visible: true });

      const look = () =>
        app.execute(() => {
          const style = getComputedStyle(document.querySelector(".switch span"));
          return [style.opacity, style.cursor];
        });
      assert.deepEqual(await look(), ["1", "pointer"]);
      await app.execute(() => (document.getElementById("toggle").disabled = true));
      assert.deepEqual(await look(), ["0.5", "default"]);
      await app.execute(() => (document.getElementById("toggle").disabled = false));
    });

    test("opening and leaving the log screen moves the focus with it", async () => {
      await tabTo(app, "open-log");
      await press(app, "Return");
      await app.waitFor(() => !document.getElementById("log").hidden, { message: "no log screen" });
      assert.deepEqual(await focusNow(app), { at: "log-title", visible: true });
      assert.equal(await ringOf(app, "log-title"), "none 0px", "the heading draws no ring");
      assert.equal(
        await app.execute(() => document.documentElement.scrollTop),
        0,
        "opens at its top",
      );
      await app.waitFor(() => !document.getElementById("refresh-log").disabled, {
        message: "the log did not load",
      });
      // Copy and the exports stay disabled: the log is empty on this build.
      const order = ["back", "refresh-log", "connection-log", "clear-log"];
      const walked = [];
      for (let i = 0; i < order.length; i++) walked.push((await step(app, "Tab")).at);
      assert.deepEqual(walked, order);
      assert.deepEqual(await visualOrder(app, order), order);
      await tabTo(app, "back");
      await press(app, "Return");
      await app.waitFor(() => !document.getElementById("home").hidden, { message: "no home" });
      assert.deepEqual(await focusNow(app), { at: "open-log", visible: true });
    });

    test("arrow keys walk the saved connections; Remove hands the focus on", async () => {
      // The desktop build keeps no connections: a stand-in for the page's native calls keeps
      // three, so that the rows are drawn, redrawn and emptied by the page's own code.
      await app.execute(() => {
        const service = {
          profiles: ["a", "b", "c"].map((id, n) => ({
            id,
            name: `Server ${id}`,
            address: `10.0.0.${n}`,
          })),
          selected: "a",
        };
        window.native = async (method, args) => {
          if (method === "state") return { status: "disconnected", hasProfile: true };
          if (method === "listProfiles") return structuredClone(service);
          if (method === "selectProfile") service.selected = args.id;
          if (method === "removeProfile") {
            service.profiles = service.profiles.filter((p) => p.id !== args.id);
          }
          return null;
        };
        // Drawn as the status poll would: the snapshot's stored profile starts the list read.
        refresh();
        return true;
      });
      await app.waitFor(
        () =>
          !document.getElementById("connections").hidden &&
          document.querySelectorAll("#profile-list > li").length === 3,
        { message: "no rows drawn" },
      );
      // axe-core's own suite says why it skips where the package is not installed.
      if (AXE_SOURCE !== null) {
        assert.deepEqual(await violations(app), [], "with saved connections");
      }
      await tabTo(app, "a:radio");
      assert.deepEqual(await focusNow(app), { at: "a:radio", visible: true });

      for (const next of ["b", "c"]) {
        await app.execute(() => (document.querySelector("#profile-list > li").drawnBefore = true));
        await press(app, "Down");
        await app.waitFor(() => !document.querySelector("#profile-list > li").drawnBefore, {
          message: "the rows were not redrawn",
        });
        await app.waitFor(
          (id) => document.activeElement.value === id,
          { message: `the focus did not stay on ${next}` },
          next,
        );
        assert.deepEqual(await focusNow(app), { at: `${next}:radio`, visible: true });
      }

      await step(app, "Tab");
      assert.equal((await step(app, "Tab")).at, "c:remove");
      await press(app, "Return");
      await app.waitFor(() => document.activeElement.textContent === "Click again to remove");
      await press(app, "Return");
      await app.waitFor(() => document.querySelectorAll("#profile-list > li").length === 2, {
        message: "the connection was not removed",
      });
      assert.deepEqual(await focusNow(app), { at: "b:remove", visible: true });
    });
  },
);

describe("the offer banner by keyboard", { skip: keyboardMissing(), timeout: 120000 }, () => {
  test("Cancel hides the banner and hands the focus to the heading", async () => {
    const app = await open({ args: [LINK] });
    try {
      assert.equal(await app.execute(() => document.getElementById("import-offer").hidden), false);
      assert.equal((await step(app, "Tab")).at, "import-yes");
      assert.equal((await step(app, "Tab")).at, "import-no");
      await press(app, "Return");
      await app.waitFor(() => document.getElementById("import-offer").hidden, {
        message: "the banner stayed",
      });
      assert.equal((await focusNow(app)).at, "home-title");
      assert.equal((await step(app, "Tab")).at, "toggle", "Tab goes on from there");
    } finally {
      await app.quit();
    }
  });
});

// axe-core's violations on what the page shows now: rule, the elements and why.
async function violations(app) {
  const loaded = await app.execute(() => typeof window.axe === "object");
  if (!loaded) await app.execute(`${AXE_SOURCE}\nreturn true;`);
  const result = await app.settle(() =>
    window.axe.run(document, { resultTypes: ["violations"] }).then((found) =>
      found.violations.map((rule) => ({
        rule: rule.id,
        nodes: rule.nodes.map((node) => `${node.target.join(" ")}: ${node.failureSummary}`),
      })),
    ),
  );
  assert.ok(result.ok, `axe did not run: ${result.err}`);
  return result.ok;
}

describe("axe-core finds no violation", { skip: axeMissing(), timeout: 300000 }, () => {
  const cases = [
    { theme: "light", env: LIGHT, lang: "en" },
    { theme: "light", env: LIGHT, lang: "ru" },
    { theme: "dark", env: DARK, lang: "en" },
    { theme: "dark", env: DARK, lang: "ru" },
  ];
  for (const { theme, env, lang } of cases) {
    test(`${theme}, ${lang}: with the offer banner, the home screen and the log screen`, async () => {
      const app = await open({ args: [LINK], env });
      try {
        const dark = await app.execute(() => matchMedia("(prefers-color-scheme: dark)").matches);
        assert.equal(dark, theme === "dark", "the web view follows the theme");
        assert.equal(await setLanguage(app, lang), lang);
        if (lang === "ru") {
          // No snapshot ever arrives on this build: the start texts must follow the language.
          assert.deepEqual(
            await app.execute(() =>
              ["status", "profile-state", "import-text"].map(
                (id) => document.getElementById(id).textContent,
              ),
            ),
            ["Отключено", "Профиль не сохранён.", "Открыт профиль Tessan. Импортировать его?"],
          );
        }
        assert.equal(
          await app.execute(() => document.getElementById("import-offer").hidden),
          false,
        );
        assert.deepEqual(await violations(app), [], "with the offer banner");
        await app.click("#import-no");
        assert.deepEqual(await violations(app), [], "the home screen");
        await app.click("#open-log");
        await app.waitFor(() => document.getElementById("log-message").textContent !== "", {
          message: "the log did not load",
        });
        assert.deepEqual(await violations(app), [], "the log screen");
      } finally {
        await app.quit();
      }
    });
  }
});
