// Keyboard and screen-reader manners of the page: where the focus goes when
// the page redraws, hides or disables what holds it, what the message line
// and the connection rows say, labels, and the contrast of the placeholder
// and the focus ring in both colour schemes.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { JSDOM } = require("jsdom");
const { openPage, readPage, computedStyle, TUNNEL_MESSAGE } = require("./harness.js");

const THREE = {
  profiles: [
    { id: "a", name: "Home", address: "1.1.1.1", customName: true },
    { id: "b", name: "Lab", address: "2.2.2.2", customName: true },
    { id: "c", name: "Office", address: "3.3.3.3", customName: true },
  ],
  selected: "a",
};

function row(page, id) {
  return page.rows().find((item) => {
    const radio = item.querySelector("input[type=radio]");
    return radio && radio.value === id;
  });
}

function control(page, id, which) {
  const item = row(page, id);
  if (which === "radio") return item.querySelector("input[type=radio]");
  return item.querySelectorAll("button")[which === "rename" ? 0 : 1];
}

// The focused element, described so a failure reads well.
function focused(page) {
  const active = page.document.activeElement;
  if (!active || active === page.document.body) return "body";
  const row = page.global("state").rows.find((entry) => entry.item.contains(active));
  if (!row) return active.id;
  const buttons = [...row.item.querySelectorAll("button")];
  let which = active.type === "radio" ? "radio" : ["rename", "remove"][buttons.indexOf(active)];
  if (active.type === "text") which = "field";
  return `${row.id}:${which}`;
}

// ---- The message line -----------------------------------------------------------

test("the message line is not rewritten with the text it already shows", async () => {
  const page = await openPage({ platform: "other" });
  assert.equal(page.message(), TUNNEL_MESSAGE);
  const writes = [];
  new page.window.MutationObserver((records) => writes.push(records.length)).observe(
    page.$("message"),
    { childList: true, characterData: true, subtree: true },
  );
  await page.advance(5000);
  assert.ok(page.shell.callsOf("state").length >= 6, "the poll kept failing");
  assert.deepEqual(writes, [], "five failed polls with the same text wrote nothing");
  await page.click("save");
  assert.equal(page.message(), "Paste a Tessan v5 profile or a tessan5:// link.");
  assert.equal(writes.length, 1, "the action's text is written at once");
  await page.poll();
  assert.equal(page.message(), "Paste a Tessan v5 profile or a tessan5:// link.");
  page.shell.on("state", () => {
    throw "service gone";
  });
  await page.poll();
  assert.equal(page.message(), "service gone", "a new text is still written");
  assert.equal(writes.length, 2);
});

test("an action's outcome is written afresh, even when the line shows the same text", async () => {
  const page = await openPage({ platform: "other" });
  const line = page.$("message");
  const added = [];
  new page.window.MutationObserver((records) => {
    for (const record of records) added.push(...record.addedNodes);
  }).observe(line, { childList: true });
  await page.click("toggle");
  assert.equal(page.message(), TUNNEL_MESSAGE);
  await page.settle();
  assert.equal(added.length, 1, "the switch's failure replaced the equal text");
  assert.ok(line.classList.contains("fresh"), "and moves into place");
  await page.click("save");
  await page.click("save");
  assert.equal(added.length, 3, "each Save wrote its text again");
  assert.equal(line.childNodes.length, 1);
});

// ---- What the connection rows say ---------------------------------------------

test("connection rows are named by what they show, also without a name", async () => {
  const profiles = [
    { id: "named", name: "Home", address: "1.1.1.1" },
    { id: "address", address: "2.2.2.2" },
    { id: "bare" },
  ];
  const expected = {
    en: [
      ["Home", "Use Home, 1.1.1.1", "Rename Home", "Remove Home"],
      ["2.2.2.2", "Use 2.2.2.2", "Rename 2.2.2.2", "Remove 2.2.2.2"],
      [
        "Unnamed connection",
        "Use Unnamed connection",
        "Rename Unnamed connection",
        "Remove Unnamed connection",
      ],
    ],
    ru: [
      ["Home", "Использовать Home, 1.1.1.1", "Переименовать Home", "Удалить Home"],
      ["2.2.2.2", "Использовать 2.2.2.2", "Переименовать 2.2.2.2", "Удалить 2.2.2.2"],
      [
        "Подключение без названия",
        "Использовать Подключение без названия",
        "Переименовать Подключение без названия",
        "Удалить Подключение без названия",
      ],
    ],
  };
  for (const [lang, rows] of Object.entries(expected)) {
    const page = await openPage({
      platform: "android",
      stored: { "tessan.language": lang },
      service: { profiles, selected: "named" },
    });
    const drawn = page
      .rows()
      .map((item) => [
        item.querySelector(".conn-name").textContent,
        item.querySelector("input").getAttribute("aria-label"),
        ...[...item.querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
      ]);
    assert.deepEqual(drawn, rows, lang);
  }
});

test("an armed Remove button is named as asking for confirmation", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  const remove = () => control(page, "c", "remove");
  await page.click(remove());
  assert.equal(remove().getAttribute("aria-label"), "Click again to remove Office");
  assert.equal(remove().textContent, "Click again to remove");
  assert.equal(control(page, "b", "remove").getAttribute("aria-label"), "Remove Lab");
  await page.choose("language", "ru");
  assert.equal(remove().getAttribute("aria-label"), "Нажмите ещё раз, чтобы удалить Office");
  await page.advance(6000);
  assert.equal(remove().getAttribute("aria-label"), "Удалить Office");
  assert.equal(remove().textContent, "Удалить");
});

// ---- Focus across redraws -------------------------------------------------------

test("a redraw of the rows gives the focus back to the same control", async (t) => {
  const cases = [
    {
      name: "choosing with the radio",
      focus: ["c", "radio"],
      act: (page) => page.click(control(page, "c", "radio")),
      expected: "c:radio",
    },
    {
      name: "a second Remove click hands over to the next row",
      focus: ["b", "remove"],
      act: async (page) => {
        await page.click(control(page, "b", "remove"));
        await page.click(control(page, "b", "remove"));
      },
      expected: "c:remove",
      gone: "b",
    },
    {
      name: "removing the last row hands over to the row before",
      focus: ["c", "remove"],
      act: async (page) => {
        await page.click(control(page, "c", "remove"));
        await page.click(control(page, "c", "remove"));
      },
      expected: "b:remove",
      gone: "c",
    },
    {
      name: "a saved rename goes back to its Rename button",
      focus: ["b", "rename"],
      act: async (page) => {
        await page.click(control(page, "b", "rename"));
        assert.equal(focused(page), "b:field");
        await page.key(page.document.activeElement, "Enter");
      },
      expected: "b:rename",
    },
    {
      name: "a dropped rename goes back to its Rename button",
      focus: ["a", "rename"],
      act: async (page) => {
        await page.click(control(page, "a", "rename"));
        await page.key(page.document.activeElement, "Escape");
      },
      expected: "a:rename",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "android", service: THREE });
      control(page, ...c.focus).focus();
      const before = page.rows()[0];
      await c.act(page);
      assert.notEqual(page.rows()[0], before, "the rows were drawn anew");
      if (c.gone) assert.equal(row(page, c.gone), undefined);
      assert.equal(focused(page), c.expected);
    });
  }
});

test("a redraw leaves the focus alone when it is outside the list", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  page.$("profile-text").focus();
  page.service.profiles[1].name = "Lab 2";
  await page.click(control(page, "b", "radio"));
  assert.equal(focused(page), "profile-text");
});

test("with its last connection removed the profile field takes the focus", async () => {
  const page = await openPage({
    platform: "android",
    service: { profiles: [THREE.profiles[0]], selected: "a" },
  });
  control(page, "a", "remove").focus();
  await page.click(control(page, "a", "remove"));
  await page.click(control(page, "a", "remove"));
  assert.equal(page.rows().length, 0);
  assert.equal(page.$("connections").hidden, true);
  assert.equal(focused(page), "profile-text");
});

// ---- Focus across screens, banners and disabled controls -------------------------

test("switching screens moves the focus with them", async () => {
  const page = await openPage();
  page.$("open-log").focus();
  await page.click("open-log");
  assert.equal(focused(page), "log-title");
  assert.equal(page.$("log-title").tabIndex, -1, "the heading takes focus only from code");
  await page.click("back");
  assert.equal(focused(page), "open-log");
});

test("Tab comes round at either end of the screen, as in a desktop window", async (t) => {
  const banner = { take_pending_profile: () => '{"v":5}' };
  // Where the focus is, the key, where it goes (null: the engine moves it on).
  const cases = [
    { from: "open-log", key: { key: "Tab" }, to: "toggle" },
    { from: "toggle", key: { key: "Tab", shiftKey: true }, to: "open-log" },
    { from: "home-title", key: { key: "Tab", shiftKey: true }, to: "open-log" },
    { from: "open-log", key: { key: "Tab", shiftKey: true }, to: null },
    { from: "language", key: { key: "Tab" }, to: null },
    { from: "open-log", key: { key: "Tab", ctrlKey: true }, to: null },
    { from: "open-log", key: { key: "Tab", altKey: true }, to: null },
    { from: "open-log", key: { key: "Enter" }, to: null },
    // The banner's buttons come first while it shows.
    { commands: banner, from: "open-log", key: { key: "Tab" }, to: "import-yes" },
    { commands: banner, from: "import-yes", key: { key: "Tab", shiftKey: true }, to: "open-log" },
    // On the log screen, only its own controls count; Copy and the exports
    // are disabled while the log is empty.
    { log: true, from: "clear-log", key: { key: "Tab" }, to: "back" },
    { log: true, from: "log-title", key: { key: "Tab", shiftKey: true }, to: "clear-log" },
  ];
  for (const { commands, log, from, key, to } of cases) {
    const name = `${log ? "log " : ""}${commands ? "banner " : ""}${from} ${JSON.stringify(key)}`;
    await t.test(name, async () => {
      const page = await openPage({ platform: "other", styles: true, commands });
      if (log) await page.click("open-log");
      page.$(from).focus();
      const event = new page.window.KeyboardEvent("keydown", {
        bubbles: true,
        cancelable: true,
        ...key,
      });
      page.$(from).dispatchEvent(event);
      assert.equal(event.defaultPrevented, to !== null);
      assert.equal(focused(page), to ?? from);
    });
  }
});

test("a heading focused as its screen opens draws no ring; controls keep theirs", () => {
  const rules = [
    ...new JSDOM(`<style>${readPage("style.css")}</style>`).window.document.styleSheets[0].cssRules,
  ];
  const outlineFor = (selector) => {
    const found = rules.filter((rule) => rule.selectorText?.split(/,\s*/).includes(selector));
    return found.map((rule) => rule.style.getPropertyValue("outline")).filter(Boolean);
  };
  assert.deepEqual(outlineFor('[tabindex="-1"]:focus-visible'), ["none"]);
  assert.deepEqual(outlineFor(":focus-visible"), ["2px solid var(--accent-text)"]);
  // Both headings the page focuses are of that kind, and no control is.
  const { document } = new JSDOM(readPage("index.html")).window;
  const untabbable = [...document.querySelectorAll('[tabindex="-1"]')].map((node) => node.id);
  assert.deepEqual(untabbable, ["home-title", "log-title"]);
});

test("a banner that hides its focused button hands the focus to the heading", async (t) => {
  // An Import that fails brings the offer back, and the focus to Import.
  const cases = [
    { button: "update-dismiss", banner: "update-banner", hidden: true, focus: "home-title" },
    { button: "import-no", banner: "import-offer", hidden: true, focus: "home-title" },
    { button: "import-yes", banner: "import-offer", hidden: true, focus: "home-title", ok: true },
    { button: "import-yes", banner: "import-offer", hidden: false, focus: "import-yes" },
  ];
  for (const c of cases) {
    await t.test(`${c.button}${c.ok ? ", stored" : ""}`, async () => {
      const page = await openPage({
        platform: c.ok ? "android" : "other",
        service: { profiles: [{ id: "a", name: "Home", address: "1.1.1.1" }], selected: "a" },
        commands: {
          service_config: () => ({ updateConfigured: true }),
          check_update: () => ({ available: true, version: "2.0" }),
          take_pending_profile: () => '{"v":5}',
        },
      });
      assert.equal(page.$(c.banner).hidden, false);
      page.$(c.button).focus();
      await page.click(c.button);
      assert.equal(page.$(c.banner).hidden, c.hidden);
      assert.equal(focused(page), c.focus);
    });
  }
});

test("a banner hidden by a pointer click leaves the focus where it was", async () => {
  const page = await openPage({ commands: { take_pending_profile: () => '{"v":5}' } });
  page.$("profile-text").focus();
  await page.click("import-no");
  assert.equal(focused(page), "profile-text");
});

// The web view drops the focus of a control that is disabled; jsdom does
// not (nor does it blur a disabled control), so the tests drop it to the
// body where the web view would.
function dropFocus(page) {
  page.$("language").focus();
  page.$("language").blur();
}
test("the switch takes back the focus it lost while it was busy", async (t) => {
  const cases = [
    { name: "focus dropped", then: dropFocus, expected: "toggle" },
    {
      name: "user moved on",
      then: (page) => page.$("profile-text").focus(),
      expected: "profile-text",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "android", service: THREE });
      const gate = page.shell.hold("connect");
      page.$("toggle").focus();
      page.$("toggle").click();
      await gate.called;
      assert.equal(page.$("toggle").disabled, true);
      c.then(page);
      assert.notEqual(focused(page), "toggle");
      gate.pass();
      await page.settle();
      assert.equal(page.$("toggle").disabled, false);
      assert.equal(focused(page), c.expected);
    });
  }
});

test("a log button takes back the focus it lost while its action ran", async (t) => {
  const cases = [
    { button: "refresh-log", method: "connectionLog" },
    { button: "copy-log", method: "copyConnectionLog" },
    // The reload after clearing fails and empties the field: Copy is left
    // disabled, Clear itself stays usable.
    { button: "clear-log", method: "clearTestLog", reload: "gone" },
  ];
  for (const c of cases) {
    await t.test(c.button, async () => {
      const page = await openPage({ platform: "android" });
      await page.click("open-log");
      assert.equal(page.$("copy-log").disabled, false);
      if (c.reload) {
        page.shell.on("connectionLog", () => {
          throw c.reload;
        });
      }
      const gate = page.shell.hold(c.method);
      page.$(c.button).focus();
      page.$(c.button).click();
      await gate.called;
      assert.equal(page.$(c.button).disabled, true);
      dropFocus(page);
      assert.equal(focused(page), "body");
      gate.pass();
      await page.settle();
      assert.equal(focused(page), c.button);
      assert.equal(page.$("copy-log").disabled, Boolean(c.reload));
    });
  }
});

// ---- Labels and contrast ----------------------------------------------------------

test("every visible form control has an accessible name", () => {
  const { document } = new JSDOM(readPage("index.html")).window;
  const controls = document.querySelectorAll("input:not([type=file]), textarea, select");
  assert.ok(controls.length >= 7);
  for (const element of controls) {
    const named =
      element.getAttribute("aria-label") ||
      [...element.labels].some((label) => label.textContent.trim() !== "");
    assert.ok(named, element.id);
  }
});

// Relative luminance and contrast ratio as WCAG 2 defines them.
function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((at) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The colours the sheet gives, resolved through the light and the dark
// tokens: `colour(theme, selector, property)`.
function sheetColours() {
  const { document } = new JSDOM(`<style>${readPage("style.css")}</style>`).window;
  const rules = [...document.styleSheets[0].cssRules];
  const tokensOf = (list) => {
    const root = [...list].find((rule) => rule.selectorText === ":root");
    return Object.fromEntries(
      Array.from(root.style).map((name) => [name, root.style.getPropertyValue(name).trim()]),
    );
  };
  const dark = rules.find(
    (rule) => rule.media && /prefers-color-scheme:\s*dark/.test(rule.media.mediaText),
  );
  const themes = { light: tokensOf(rules) };
  themes.dark = { ...themes.light, ...tokensOf(dark.cssRules) };
  return (theme, selector, property) => {
    const rule = rules.find(
      (r) => r.selectorText && r.selectorText.split(/,\s*/).includes(selector),
    );
    assert.ok(rule, selector);
    const value = rule.style.getPropertyValue(property).trim();
    const token = /var\((--[\w-]+)\)/.exec(value);
    return token ? themes[theme][token[1]] : value;
  };
}

test("placeholders reach 4.5:1 and the focus ring 3:1 in both colour schemes", () => {
  const colour = sheetColours();
  for (const theme of ["light", "dark"]) {
    const placeholder = colour(theme, "::placeholder", "color");
    const ring = colour(theme, ".switch input:focus-visible + span", "outline").split(" ").pop();
    const backgrounds = {
      "profile field": colour(theme, "textarea", "background"),
      "log field": colour(theme, "#connection-log", "background"),
      card: colour(theme, ".card", "background"),
      page: colour(theme, "body", "background"),
    };
    for (const [where, background] of Object.entries(backgrounds)) {
      if (where.endsWith("field")) {
        assert.ok(contrast(placeholder, background) >= 4.5, `${theme} placeholder on ${where}`);
      }
      assert.ok(contrast(ring, background) >= 3, `${theme} focus ring on ${where}`);
    }
  }
});

test("a disabled switch is dimmed and points like plain text", () => {
  const { window } = new JSDOM(readPage("index.html"));
  const style = window.document.createElement("style");
  style.textContent = readPage("style.css");
  window.document.head.append(style);
  const toggle = window.document.getElementById("toggle");
  const track = toggle.nextElementSibling;
  const look = () => [computedStyle(track).opacity, computedStyle(track).cursor];
  assert.deepEqual(look(), ["1", "pointer"]);
  toggle.disabled = true;
  assert.deepEqual(look(), ["0.5", "default"]);
});

test("a control the status drawing hides hands the focus to the profile field", async (t) => {
  await t.test("the reset button, once the connections are usable again", async () => {
    const page = await openPage({
      platform: "android",
      service: { ...THREE, snapshot: { profilesError: "keys unreadable" } },
    });
    page.$("reset-profiles").focus();
    await page.click("reset-profiles");
    page.service.snapshot = {};
    await page.click("reset-profiles");
    assert.equal(page.$("reset-profiles").hidden, true);
    assert.equal(focused(page), "profile-text");
  });
  await t.test("the public request, once the enrollment ends", async () => {
    const page = await openPage({ platform: "android", service: { pending: true } });
    await page.click("begin-enrollment");
    assert.equal(focused(page), "enrollment-request");
    page.service.pending = false;
    await page.poll();
    assert.equal(page.$("enrollment-public").hidden, true);
    assert.equal(focused(page), "profile-text");
  });
});
