// The page markup and the style rules that decide what is displayed.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { JSDOM } = require("jsdom");
const { openPage, readPage, loadLibrary, computedStyle } = require("./harness.js");

// The page as it stands before any script has run, optionally with the
// style sheet applied so computed styles can be read.
function staticPage(withStyles) {
  const dom = new JSDOM(readPage("index.html"));
  if (withStyles) {
    const style = dom.window.document.createElement("style");
    style.textContent = readPage("style.css");
    dom.window.document.head.append(style);
  }
  return dom.window;
}

// Ids that carry static text only; the page controller drives every other
// element of the markup through its element map.
const STATIC_TEXT_IDS = ["server-note", "connections-hint"];

const HIDDEN_AT_LOAD = [
  "log",
  "update-banner",
  "import-offer",
  "server",
  "reset-profiles",
  "connections",
  "image-file",
  "enrollment-signer",
  "enrollment-public",
  "profile-file",
  "ks-warning",
  "drop-hint",
];

test("the controller's element map holds every scripted element, each id there once", async () => {
  const page = await openPage();
  const mapped = [...page.global("ELEMENT_IDS")];
  const { document } = staticPage();
  for (const id of mapped) {
    assert.equal(document.querySelectorAll(`[id="${id}"]`).length, 1, id);
  }
  const scripted = [...document.querySelectorAll("[id]")]
    .map((element) => element.id)
    .filter((id) => !STATIC_TEXT_IDS.includes(id));
  assert.deepEqual([...mapped].sort(), scripted.sort());
  // Each name of the map resolved to its element in the running page.
  const elements = Object.values(page.global("el"));
  assert.deepEqual(
    elements.map((element) => element && element.id),
    mapped,
  );
});

test("the markup's initial state before any script runs", () => {
  const { document } = staticPage();
  const hidden = [...document.querySelectorAll("[hidden]")].map((e) => e.id);
  assert.deepEqual(hidden.sort(), [...HIDDEN_AT_LOAD].sort());
  assert.equal(document.getElementById("copy-log").disabled, true);
  assert.equal(document.getElementById("status").textContent, "Disconnected");
  assert.equal(document.getElementById("profile-state").textContent, "No profile stored.");
  const counters = ["up", "down", "streams", "dns", "dropped"].map(
    (id) => document.getElementById(id).textContent,
  );
  assert.deepEqual(counters, ["0 B", "0 B", "0", "0", "0"]);
  assert.equal(document.body.getAttribute("data-platform"), "");
  assert.equal(document.documentElement.lang, "en");
  const options = [...document.querySelectorAll("#language option")];
  assert.deepEqual(
    options.map((o) => [o.value, o.textContent]),
    [
      ["auto", "System language"],
      ["en", "English"],
      ["ru", "Русский"],
    ],
  );
});

test("markup texts are the English texts of their keys", () => {
  const { document } = staticPage();
  const { en } = loadLibrary("i18n.js").TessanI18n.tables;
  const bindings = [
    ["data-i18n", (e) => e.textContent.replace(/\s+/g, " ").trim()],
    ["data-i18n-placeholder", (e) => e.getAttribute("placeholder")],
    ["data-i18n-title", (e) => e.getAttribute("title")],
    ["data-i18n-aria", (e) => e.getAttribute("aria-label")],
  ];
  let count = 0;
  for (const [attribute, shown] of bindings) {
    for (const element of document.querySelectorAll(`[${attribute}]`)) {
      const key = element.getAttribute(attribute);
      assert.ok(key in en, key);
      assert.equal(shown(element), en[key], key);
      count += 1;
    }
  }
  assert.ok(count > 50);
});

test("only the three page scripts run, in order, with no inline code or style", () => {
  const { document } = staticPage();
  const scripts = [...document.querySelectorAll("script")];
  assert.deepEqual(
    scripts.map((s) => s.getAttribute("src")),
    ["i18n.js", "logic.js", "main.js"],
  );
  assert.ok(scripts.every((s) => s.textContent.trim() === ""));
  assert.equal(document.body.lastElementChild, scripts[2]);
  assert.equal(document.querySelectorAll("style, [style]").length, 0);
  for (const element of document.querySelectorAll("*")) {
    for (const { name } of element.attributes) assert.doesNotMatch(name, /^on/, name);
  }
});

test("platform-only controls show only on their platform", () => {
  const window = staticPage(true);
  const { document } = window;
  const shown = (element) => computedStyle(element).display !== "none";
  const helperCard = document.getElementById("helper-state").closest("section");
  const vpnCard = document.getElementById("vpn-settings").closest("section");
  const controls = {
    scan: document.getElementById("scan"),
    clipboard: document.getElementById("paste-clipboard"),
    image: document.getElementById("pick-image"),
    helperCard,
    vpnCard,
  };
  const cases = [
    ["", []],
    ["other", []],
    ["MacOS", []],
    ["macos", ["clipboard", "image", "helperCard"]],
    ["android", ["scan", "vpnCard"]],
  ];
  for (const [platform, visible] of cases) {
    document.body.setAttribute("data-platform", platform);
    for (const [name, element] of Object.entries(controls)) {
      assert.equal(shown(element), visible.includes(name), `${platform} ${name}`);
    }
  }
  document.body.setAttribute("data-platform", "macos");
  document.getElementById("ks-warning").hidden = true;
  assert.equal(shown(document.getElementById("ks-warning")), false);
});

test("the hidden attribute wins over a class that sets a display", () => {
  const window = staticPage(true);
  const banner = window.document.getElementById("update-banner");
  assert.equal(computedStyle(banner).display, "none");
  banner.hidden = false;
  assert.equal(computedStyle(banner).display, "flex");
});

test("style rules reach the elements they are meant for", () => {
  const window = staticPage(true);
  const { document } = window;
  const cases = [
    // The header's children have no margin, the muted version line included.
    ["#app-version", "margin-top", "0px"],
    ["#app-version", "margin-bottom", "0px"],
    [".app-header h1", "margin-bottom", "0px"],
    [".app-header", "margin-bottom", "16px"],
    ["#log h1", "margin-top", "4px"],
    ["#log h1", "margin-bottom", "16px"],
    ["#detail", "margin-bottom", "10px"],
    ["#ks-warning", "color", "var(--bad)"],
    ["#ks-warning", "margin-top", "4px"],
    ["#server-note", "display", "block"],
    ["#server-note", "margin-top", "0px"],
    ["#message", "min-height", "1.4em"],
    ["#connection-log", "resize", "vertical"],
    ["#connection-log", "padding-top", "12px"],
    ["#profile-text", "padding-top", "8px"],
    ["#reset-profiles", "color", "var(--accent-text)"],
    [".counters", "margin-top", "14px"],
    [".counters dd", "margin-left", "0px"],
  ];
  for (const [selector, property, expected] of cases) {
    const element = document.querySelector(selector);
    assert.equal(
      computedStyle(element).getPropertyValue(property),
      expected,
      `${selector} ${property}`,
    );
  }
});

test("colour tokens have their light and dark values", () => {
  const { document } = staticPage(true);
  const sheet = document.styleSheets[document.styleSheets.length - 1];
  const tokensOf = (rules) => {
    const root = [...rules].find((rule) => rule.selectorText === ":root");
    const tokens = {};
    for (const name of Array.from(root.style)) {
      if (name.startsWith("--")) {
        tokens[name] = root.style.getPropertyValue(name).trim();
      }
    }
    return tokens;
  };
  const dark = [...sheet.cssRules].find(
    (rule) => rule.media && /prefers-color-scheme:\s*dark/.test(rule.media.mediaText),
  );
  const expected = {
    "--bg": ["#f4f6f7", "#111618"],
    "--card": ["#ffffff", "#1b2225"],
    "--text": ["#1b2326", "#e6ecee"],
    "--muted": ["#5b676c", "#9aa7ac"],
    "--accent": ["#9c7cd7", "#9c7cd7"],
    "--accent-text": ["#6f52b0", "#b9a1e8"],
    "--on-accent": ["#1b1230", "#1b1230"],
    "--ok": ["#1f7a4d", "#6fd39c"],
    "--warn": ["#9a6200", "#f0b84f"],
    "--bad": ["#b3261e", "#f28b82"],
    "--line": ["#d7dde0", "#2c363a"],
    "--accent-hover": ["#ad92e0", "#ad92e0"],
    "--accent-pressed": ["#8f6fd0", "#8f6fd0"],
    "--secondary-hover": ["#ece6f7", "#2c2838"],
    "--secondary-pressed": ["#e0d6f2", "#372f4a"],
    "--track-off": ["#7d8a90", "#6b7a80"],
  };
  const pick = (i) => Object.fromEntries(Object.entries(expected).map(([k, v]) => [k, v[i]]));
  assert.deepEqual(tokensOf(sheet.cssRules), pick(0));
  assert.deepEqual(tokensOf(dark.cssRules), pick(1));
});
