// The home screen as it stands in the real window at its start size (460 by 800) and its least
// (380 by 560), in both languages: the pinned message line covers no focused control, with the
// import offer shown and with a three-line message; the counters' terms and values line up; and
// a file dropped on the page imports as its button would, shown as a drop target meanwhile.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { launch, missing, started, TUNNEL, until } from "../support/driver.mjs";
import { focusWindow, plainXMissing, setLanguage, typeKeys } from "../support/desktop.mjs";
import { importLink } from "../support/fixtures.mjs";

const START_TIMEOUT = 60000;
const PROFILE = '{"v":5,"name":"office"}';
const SIZES = [
  { name: "460 by 800", rect: { width: 460, height: 800 }, inner: [460, 800] },
  // The window's least size: asked for smaller, it stays at that.
  { name: "380 by 560", rect: { width: 100, height: 100 }, inner: [380, 560] },
];
const LANGUAGES = ["en", "ru"];
const TESTDATA = new URL("../../../shared/testdata/", import.meta.url).pathname;
// What the page says, by language, for each kind of dropped file on this build.
const DROPPED = {
  en: {
    profile: "Could not import the Tessan v5 profile.",
    other: "Choose a .tessan5 file no larger than 64 KiB.",
    picture: "No QR code was found in this image.",
  },
  ru: {
    profile: "Не удалось импортировать профиль Tessan v5.",
    other: "Выберите файл .tessan5 размером не более 64 КиБ.",
    picture: "No QR code was found in this image.",
  },
};
const onX = plainXMissing();

async function resize(app, size) {
  await app.setWindowRect(size.rect);
  const [width, height] = size.inner;
  await app.waitFor((w, h) => innerWidth === w && innerHeight === h, {}, width, height);
}

// Says a message of at least three lines in the line.
function sayThreeLines(app) {
  return app.execute(() => {
    const line = document.getElementById("message");
    const lineHeight = parseFloat(getComputedStyle(line).lineHeight);
    let text = "";
    do {
      text += "This outcome runs over several lines of the message line. ";
      say(text);
    } while (line.clientHeight < 3 * lineHeight);
    return Math.round(line.clientHeight / lineHeight);
  });
}

// A new message slides into place; where it stands is read once it has.
function lineInPlace(app) {
  return app.waitFor(() => document.getAnimations().length === 0);
}

// Answers once the page has drawn its next frame: what the page does before a frame is done.
function nextFrame(app) {
  return app.settle(() => new Promise((done) => requestAnimationFrame(() => done())));
}

// Where the focused control and the pinned line stand in the window.
function focusedAndLine(app) {
  return app.execute(() => {
    const active = document.activeElement;
    const box = active.getBoundingClientRect();
    const line = document.getElementById("message").getBoundingClientRect();
    return {
      id: active.id || active.tagName,
      top: box.top,
      bottom: box.bottom,
      lineTop: line.top,
      height: innerHeight,
    };
  });
}

function assertClear(seen, why) {
  assert.ok(
    seen.top >= 0 && seen.bottom <= seen.lineTop + 0.5,
    `${why}: ${seen.id} at ${seen.top}..${seen.bottom}, the line from ${seen.lineTop}`,
  );
}

// The program's X window, focused for keys: answers a function that types one.
async function keyboard(app) {
  const env = await focusWindow(app);
  return (key) => typeKeys(env, [key]);
}

describe("the home screen in the real window", { skip: missing(), timeout: 600000 }, () => {
  let app;
  before(async () => {
    // Opened with a link: this build cannot read the setup, so the profile waits in the offer.
    app = await started(
      await launch({ args: [importLink(PROFILE)], sessionTimeout: START_TIMEOUT }),
      { timeout: START_TIMEOUT },
    );
    await app.waitFor(() => !document.getElementById("import-offer").hidden);
  });
  after(() => app?.quit());

  for (const size of SIZES) {
    test(`at ${size.name}, the message line covers no control the focus goes to`, async () => {
      const startRect = await app.windowRect();
      try {
        await resize(app, size);
        for (const code of LANGUAGES) {
          for (const message of ["one line", "three lines"]) {
            await setLanguage(app, code);
            if (message === "one line") await app.execute((text) => say(text), TUNNEL);
            else assert.ok((await sayThreeLines(app)) >= 3);
            await lineInPlace(app);
            const why = `${code}, ${message}, the offer shown`;
            // Each control the keyboard reaches, focused from the top of the page by a script.
            const ids = await app.execute(() =>
              [
                ...document.querySelectorAll(
                  "#home button, #home input, #home select, #home textarea",
                ),
              ]
                .filter((control) => control.getClientRects().length > 0 && control.tabIndex >= 0)
                .map((control) => control.id),
            );
            assert.ok(ids.includes("open-log") && ids.includes("import-yes"), why);
            for (const id of ids) {
              await app.execute((name) => {
                scrollTo(0, 0);
                document.getElementById(name).focus();
              }, id);
              await nextFrame(app);
              assertClear(await focusedAndLine(app), `${why}, focused by a script`);
            }
            // At the page's end the last control stands above the line.
            await app.execute(() => {
              document.activeElement?.blur();
              scrollTo(0, document.documentElement.scrollHeight);
            });
            const end = await app.execute(() => {
              const box = document.getElementById("open-log").getBoundingClientRect();
              const line = document.getElementById("message").getBoundingClientRect();
              return { id: "open-log", top: box.top, bottom: box.bottom, lineTop: line.top };
            });
            assertClear(end, `${why}, at the page's end`);
          }
        }
      } finally {
        await app.setWindowRect({ width: startRect.width, height: startRect.height });
        await setLanguage(app, "en");
      }
    });

    test(
      `at ${size.name}, Tab moves through the page with no control under the line`,
      { skip: onX },
      async () => {
        const startRect = await app.windowRect();
        try {
          await resize(app, size);
          const press = await keyboard(app);
          for (const code of LANGUAGES) {
            await setLanguage(app, code);
            await sayThreeLines(app);
            await lineInPlace(app);
            await app.execute(() => document.getElementById("home-title").focus());
            const seen = [];
            for (;;) {
              press("Tab");
              const at = await until(
                async () => {
                  await nextFrame(app);
                  const now = await focusedAndLine(app);
                  return now.id !== (seen.at(-1)?.id ?? "home-title") && now;
                },
                { timeout: 10000, message: `${code}: Tab moved nowhere after ${seen.at(-1)?.id}` },
              );
              if (at.id === "home-title" || seen.some((earlier) => earlier.id === at.id)) break;
              if (at.id === "BODY") break;
              seen.push(at);
              assertClear(at, `${code}, three lines, by Tab`);
            }
            assert.ok(
              seen.some((control) => control.id === "open-log"),
              `${code}: Tab reached the end`,
            );
          }
        } finally {
          await app.setWindowRect({ width: startRect.width, height: startRect.height });
          await setLanguage(app, "en");
        }
      },
    );
  }

  test("the counters' terms and values line up at both sizes in both languages", async () => {
    const startRect = await app.windowRect();
    try {
      for (const size of SIZES) {
        await resize(app, size);
        for (const code of LANGUAGES) {
          await setLanguage(app, code);
          const counters = await app.execute(() =>
            [...document.querySelectorAll(".counters > div")].map((counter) => {
              const term = counter.querySelector("dt");
              const value = counter.querySelector("dd");
              const text = document.createRange();
              text.selectNodeContents(term);
              const termBox = term.getBoundingClientRect();
              const valueBox = value.getBoundingClientRect();
              return {
                term: term.textContent,
                left: termBox.left,
                valueLeft: valueBox.left,
                termBottom: termBox.bottom,
                valueTop: valueBox.top,
                fits: text.getBoundingClientRect().width <= termBox.width + 0.5,
              };
            }),
          );
          const where = `${size.name}, ${code}`;
          const rows = new Map();
          for (const counter of counters) {
            assert.ok(counter.fits, `${where}: ${counter.term} fits its column`);
            assert.equal(
              counter.valueLeft,
              counter.left,
              `${where}: ${counter.term}'s value under it`,
            );
            assert.ok(
              counter.valueTop >= counter.termBottom,
              `${where}: ${counter.term} above its value`,
            );
            const row = rows.get(counter.valueTop) ?? [];
            rows.set(counter.valueTop, [...row, counter]);
          }
          // Each row's terms end on one line and its values stand on one; none stands alone.
          const sizes = [...rows.values()].map((row) => row.length);
          assert.ok(
            sizes.every((count) => count >= 2),
            `${where}: rows of ${sizes}`,
          );
          assert.equal(
            sizes.reduce((a, b) => a + b),
            5,
          );
          for (const row of rows.values()) {
            const bottoms = new Set(row.map((counter) => Math.round(counter.termBottom)));
            assert.equal(
              bottoms.size,
              1,
              `${where}: the terms of ${row.map((c) => c.term)} end alike`,
            );
          }
        }
      }
    } finally {
      await app.setWindowRect({ width: startRect.width, height: startRect.height });
      await setLanguage(app, "en");
    }
  });
  test("interface text does not select as a document's does; fields and reported texts do", async () => {
    const selected = await app.execute(() => {
      const texts = {};
      for (const selector of [".card", "#home-title", "#open-log", "#app-version", "#message"]) {
        const selection = getSelection();
        selection.removeAllRanges();
        const range = document.createRange();
        range.selectNodeContents(document.querySelector(selector));
        selection.addRange(range);
        texts[selector] = selection.toString() !== "";
      }
      getSelection().removeAllRanges();
      const field = document.getElementById("profile-text");
      field.value = "typed";
      field.select();
      texts.field = field.selectionEnd - field.selectionStart === 5;
      field.value = "";
      return texts;
    });
    assert.deepEqual(selected, {
      ".card": false,
      "#home-title": false,
      "#open-log": false,
      "#app-version": true,
      "#message": true,
      field: true,
    });
  });

  // The drag is made in the page (the engine's own DataTransfer holding real File objects), since
  // no tool here drags from another program; everything after the events is the page's and the
  // engine's own.
  test("a file dropped on the page imports as its button would, in both languages", async () => {
    const picture = readFileSync(join(TESTDATA, "pngsuite", "basn2c08.png")).toString("base64");
    const cases = [
      { name: "office.tessan5", content: PROFILE, on: "home-title", says: "profile" },
      { name: "office.tessan5", content: PROFILE, on: "profile-text", says: "profile" },
      { name: "notes.txt", content: "hello", on: "status", says: "other" },
      { name: "qr.png", base64: picture, type: "image/png", on: "open-log", says: "picture" },
    ];
    try {
      for (const code of LANGUAGES) {
        await setLanguage(app, code);
        for (const c of cases) {
          const seen = await app.execute((drop) => {
            const bytes = drop.base64
              ? Uint8Array.from(atob(drop.base64), (ch) => ch.charCodeAt(0))
              : new TextEncoder().encode(drop.content);
            const data = new DataTransfer();
            data.items.add(new File([bytes], drop.name, { type: drop.type || "" }));
            const target = document.getElementById(drop.on);
            const field = document.getElementById("profile-text");
            const hint = document.getElementById("drop-hint");
            field.value = "draft";
            document.getElementById("message").replaceChildren();
            const send = (type) => {
              const event = new DragEvent(type, {
                bubbles: true,
                cancelable: true,
                dataTransfer: data,
              });
              target.dispatchEvent(event);
              return event.defaultPrevented;
            };
            send("dragenter");
            const taken = send("dragover");
            const shown = !hint.hidden && getComputedStyle(hint).display !== "none";
            const dropped = send("drop");
            return { taken, shown, dropped, hidden: hint.hidden, field: field.value };
          }, c);
          const said = await app.waitFor(() => document.getElementById("message").textContent);
          assert.deepEqual(
            { ...seen, said },
            {
              taken: true,
              shown: true,
              dropped: true,
              hidden: true,
              field: "draft",
              said: DROPPED[code][c.says],
            },
            `${code}: ${c.name} dropped on ${c.on}`,
          );
        }
      }
    } finally {
      await setLanguage(app, "en");
    }
  });
});
