// The connection log screen: loading, the one-at-a-time running marker,
// copy, exports, clear and Back.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, TUNNEL_MESSAGE } = require("./harness.js");

const BUTTONS = ["copy-log", "refresh-log", "clear-log", "export-json", "export-csv"];

// The enabled log buttons, in their order on screen.
function enabled(page) {
  return BUTTONS.filter((id) => !page.$(id).disabled);
}

function screen(page) {
  return {
    field: page.$("connection-log").value,
    message: page.text("log-message"),
    enabled: enabled(page),
  };
}

test("desktop build: the screen opens with the load failure, Clear shows the tunnel message", async () => {
  const page = await openPage({ platform: "other" });
  await page.click("open-log");
  assert.equal(page.$("home").hidden, true);
  assert.equal(page.$("log").hidden, false);
  assert.deepEqual(screen(page), {
    field: "",
    message: "Could not load the connection log. " + TUNNEL_MESSAGE,
    enabled: ["refresh-log", "clear-log"],
  });
  await page.click("clear-log");
  assert.deepEqual(screen(page), {
    field: "",
    message: TUNNEL_MESSAGE,
    enabled: ["refresh-log", "clear-log"],
  });
  await page.click("back");
  assert.equal(page.$("home").hidden, false);
  assert.equal(page.$("log").hidden, true);
});

test("the log answer is shown as indented JSON", async (t) => {
  const cases = [
    { answer: null, field: "null" },
    { answer: {}, field: "{}" },
    { answer: "", field: '""' },
    {
      answer: { sessions: [{ up: 1 }], note: "a" },
      field: '{\n  "sessions": [\n    {\n      "up": 1\n    }\n  ],\n  "note": "a"\n}',
    },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.answer), async () => {
      const page = await openPage({ platform: "android" });
      page.shell.on("connectionLog", () => c.answer);
      await page.click("open-log");
      assert.deepEqual(screen(page), {
        field: c.field,
        message: "",
        enabled: BUTTONS,
      });
    });
  }
});

test("a failed reload empties the field and disables copy and exports", async () => {
  const page = await openPage({ platform: "android" });
  await page.click("open-log");
  page.shell.on("connectionLog", () => Promise.reject("log unreadable"));
  await page.click("refresh-log");
  assert.deepEqual(screen(page), {
    field: "",
    message: "Could not load the connection log. log unreadable",
    enabled: ["refresh-log", "clear-log"],
  });
});

test("copy, export and clear outcomes", async (t) => {
  const LOG = '{\n  "sessions": []\n}';
  const cases = [
    { name: "copy", click: "copy-log", message: "Connection log copied." },
    {
      name: "copy refused",
      click: "copy-log",
      on: { copyConnectionLog: () => Promise.reject("no clipboard") },
      message: "no clipboard",
    },
    {
      name: "export with a path",
      click: "export-json",
      on: { exportTestLog: () => ({ path: "/tmp/tessan log.json" }) },
      message: "Saved to /tmp/tessan log.json",
      sent: { format: "json" },
    },
    {
      name: "export without a path",
      click: "export-csv",
      on: { exportTestLog: () => ({ path: "" }) },
      message: "",
      sent: { format: "csv" },
    },
    {
      name: "export with no answer",
      click: "export-csv",
      message: "",
      sent: { format: "csv" },
    },
    {
      name: "export refused",
      click: "export-json",
      on: { exportTestLog: () => Promise.reject("disk full") },
      message: "disk full",
    },
    {
      name: "clear",
      click: "clear-log",
      reload: { cleared: true },
      field: '{\n  "cleared": true\n}',
      message: "Session records cleared.",
    },
    {
      name: "clear refused keeps the field and does not reload",
      click: "clear-log",
      on: { clearTestLog: () => Promise.reject("busy") },
      message: "busy",
      loads: 1,
    },
    {
      name: "clear, then the reload fails",
      click: "clear-log",
      reload: () => Promise.reject("gone"),
      field: "",
      message: "Could not load the connection log. gone",
      enabled: ["refresh-log", "clear-log"],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "android" });
      await page.click("open-log");
      assert.equal(page.$("connection-log").value, LOG);
      for (const [name, handler] of Object.entries(c.on || {})) {
        page.shell.on(name, handler);
      }
      if (c.reload !== undefined) {
        const reload = c.reload;
        page.shell.on("connectionLog", () => (typeof reload === "function" ? reload() : reload));
      }
      page.$("log-message").textContent = "old";
      await page.click(c.click);
      assert.deepEqual(screen(page), {
        field: c.field ?? LOG,
        message: c.message,
        enabled: c.enabled || BUTTONS,
      });
      if (c.sent) {
        assert.deepEqual(page.shell.callsOf("exportTestLog"), [c.sent]);
      }
      if (c.loads) {
        assert.equal(page.shell.callsOf("connectionLog").length, c.loads);
      }
    });
  }
});

test("one action at a time: buttons held while it runs, an opening starts no load", async () => {
  const page = await openPage({ platform: "android" });
  page.service.log = { first: true };
  await page.click("open-log");
  const slow = page.shell.hold("connectionLog");
  await page.click("refresh-log");
  await slow.called;
  assert.deepEqual(screen(page), {
    field: '{\n  "first": true\n}',
    message: "",
    enabled: [],
  });

  // Back at once, then reopen while the load is still under way.
  await page.click("back");
  assert.equal(page.$("home").hidden, false);
  await page.click("open-log");
  assert.equal(page.$("log").hidden, false);
  assert.equal(page.$("connection-log").value, '{\n  "first": true\n}');
  assert.equal(page.shell.callsOf("connectionLog").length, 2);
  await page.click("clear-log");
  assert.equal(page.shell.callsOf("clearTestLog").length, 0);

  slow.resolve({ second: true });
  await page.settle();
  assert.deepEqual(screen(page), {
    field: '{\n  "second": true\n}',
    message: "",
    enabled: BUTTONS,
  });
});

test("an action's outcome lands after Back, and the screen keeps it", async () => {
  const page = await openPage({ platform: "android" });
  await page.click("open-log");
  const copying = page.shell.hold("copyConnectionLog");
  await page.click("copy-log");
  await copying.called;
  await page.click("back");
  copying.reject("no clipboard");
  await page.settle();
  assert.equal(page.text("log-message"), "no clipboard");
  assert.deepEqual(enabled(page), BUTTONS);
  assert.equal(page.$("log").hidden, true);
});

test("the status poll rests while the log screen is shown", async () => {
  const page = await openPage({ platform: "android" });
  await page.click("open-log");
  const states = page.shell.callsOf("state").length;
  await page.advance(3000);
  assert.equal(page.shell.callsOf("state").length, states);
  await page.click("back");
  await page.advance(1000);
  assert.equal(page.shell.callsOf("state").length, states + 1);
});

test("Escape and Alt+Left leave the log screen as Back does; other keys do not", async () => {
  const cases = [
    { key: "Escape", leaves: true },
    { key: "ArrowLeft", altKey: true, leaves: true },
    { key: "ArrowLeft", leaves: false },
    { key: "ArrowLeft", altKey: true, ctrlKey: true, leaves: false },
    { key: "Escape", shiftKey: true, leaves: false },
    { key: "Backspace", leaves: false },
  ];
  for (const { leaves, ...key } of cases) {
    const page = await openPage({ platform: "other" });
    await page.click("open-log");
    const event = new page.window.KeyboardEvent("keydown", {
      bubbles: true,
      cancelable: true,
      ...key,
    });
    page.$("connection-log").dispatchEvent(event);
    await page.settle();
    const name = JSON.stringify(key);
    assert.equal(page.$("log").hidden, leaves, name);
    assert.equal(page.$("home").hidden, !leaves, name);
    assert.equal(event.defaultPrevented, leaves, name);
    if (leaves) assert.equal(page.document.activeElement, page.$("open-log"), name);
  }
  // On the home screen the keys are the page's as usual.
  const page = await openPage({ platform: "other" });
  const escape = new page.window.KeyboardEvent("keydown", {
    key: "Escape",
    bubbles: true,
    cancelable: true,
  });
  page.$("profile-text").dispatchEvent(escape);
  assert.equal(escape.defaultPrevented, false);
  assert.equal(page.$("home").hidden, false);
});
