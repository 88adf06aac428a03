// Saved connections: reading, drawing, choosing, renaming, two-click
// removal and the reset button.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage } = require("./harness.js");

const THREE = {
  profiles: [
    { id: "a", name: "Home", address: "1.1.1.1", customName: true },
    { id: "b", name: "2.2.2.2", address: "2.2.2.2", customName: false },
    { id: "c", name: "<b>Office</b>", address: "3.3.3.3", customName: true },
  ],
  selected: "a",
};

function row(page, id) {
  return page.rows().find((item) => {
    const radio = item.querySelector("input[type=radio]");
    return radio && radio.value === id;
  });
}

function removeButton(page, id) {
  return row(page, id).querySelectorAll("button")[1];
}

function renameButton(page, id) {
  return row(page, id).querySelectorAll("button")[0];
}

test("rows show names and addresses as text with their controls", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  assert.equal(page.$("connections").hidden, false);
  assert.equal(page.$("profile-state").hidden, true);
  assert.equal(page.$("forget").hidden, true);
  const drawn = page.rows().map((item) => ({
    name: item.querySelector(".conn-name").textContent,
    address: item.querySelector(".conn-addr").textContent,
    checked: item.querySelector("input").checked,
    radio: item.querySelector("input").getAttribute("aria-label"),
    buttons: [...item.querySelectorAll("button")].map((b) => [
      b.textContent,
      b.getAttribute("aria-label"),
      b.className,
    ]),
  }));
  assert.deepEqual(drawn[2], {
    name: "<b>Office</b>",
    address: "3.3.3.3",
    checked: false,
    radio: "Use <b>Office</b>, 3.3.3.3",
    buttons: [
      ["Rename", "Rename <b>Office</b>", "secondary"],
      ["Remove", "Remove <b>Office</b>", "secondary"],
    ],
  });
  assert.equal(page.document.querySelector("#profile-list b"), null);
  assert.deepEqual(
    drawn.map((d) => d.checked),
    [true, false, false],
  );
  assert.ok(page.rows().every((item) => item.querySelector("input").name === "connection"));
  assert.equal(page.text("server-line"), "Server 1.1.1.1");
});

test("while the tunnel runs only the other connections can be removed", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  const controls = () =>
    ["a", "b", "c"].map((id) => [
      row(page, id).querySelector("input").disabled,
      removeButton(page, id).disabled,
    ]);
  assert.deepEqual(controls(), [
    [false, false],
    [false, false],
    [false, false],
  ]);
  page.service.running = true;
  await page.poll();
  assert.deepEqual(controls(), [
    [true, true],
    [true, false],
    [true, false],
  ]);
});

test("choosing a connection selects it and redraws the list", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  page.$("message").textContent = "old";
  await page.click(row(page, "c").querySelector("input"));
  assert.deepEqual(page.shell.callsOf("selectProfile"), [{ id: "c" }]);
  assert.equal(page.message(), "");
  assert.equal(row(page, "c").querySelector("input").checked, true);
  assert.equal(page.text("server-line"), "Server 3.3.3.3");
  page.shell.on("selectProfile", () => {
    throw "busy elsewhere";
  });
  const reads = page.shell.callsOf("listProfiles").length;
  await page.click(row(page, "b").querySelector("input"));
  assert.equal(page.message(), "busy elsewhere");
  assert.equal(page.shell.callsOf("listProfiles").length, reads + 1);
  assert.equal(row(page, "c").querySelector("input").checked, true);
});

test("rename keeps the edit with Enter or Save and drops it with Escape", async () => {
  const cases = [
    {
      id: "a",
      start: "Home",
      typed: "  Cottage ",
      finish: "Enter",
      sent: "  Cottage ",
    },
    { id: "b", start: "", typed: "Lab", finish: "Save", sent: "Lab" },
    { id: "a", start: "Home", typed: "", finish: "Save", sent: "" },
    {
      id: "c",
      start: "<b>Office</b>",
      typed: "Other",
      finish: "Escape",
      sent: null,
    },
  ];
  for (const c of cases) {
    const page = await openPage({ platform: "android", service: THREE });
    await page.click(renameButton(page, c.id));
    const item = page.rows()[["a", "b", "c"].indexOf(c.id)];
    const field = item.querySelector("input[type=text]");
    const save = item.querySelector("button");
    assert.equal(field.value, c.start);
    assert.equal(field.maxLength, 40);
    assert.equal(field.getAttribute("aria-label"), "Connection name");
    assert.equal(page.document.activeElement, field);
    assert.equal(save.textContent, "Save");
    field.value = c.typed;
    const reads = page.shell.callsOf("listProfiles").length;
    if (c.finish === "Save") await page.click(save);
    else await page.key(field, c.finish);
    const renames = page.shell.callsOf("renameProfile");
    assert.deepEqual(renames, c.sent === null ? [] : [{ id: c.id, name: c.sent }]);
    assert.equal(page.message(), c.sent === null ? "" : "Name saved.");
    assert.equal(page.shell.callsOf("listProfiles").length, reads + 1);
    assert.equal(page.document.querySelector("#profile-list input[type=text]"), null);
    assert.ok(row(page, c.id), "the row is drawn again");
  }
});

test("a rejected rename shows the reason and still redraws", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  page.shell.on("renameProfile", () => {
    throw "name too long";
  });
  await page.click(renameButton(page, "a"));
  await page.key(page.document.querySelector("#profile-list input[type=text]"), "Enter");
  assert.equal(page.message(), "name too long");
  assert.equal(page.document.querySelector("#profile-list input[type=text]"), null);
});

test("Remove needs a second click within six seconds", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  await page.click(removeButton(page, "c"));
  assert.equal(removeButton(page, "c").textContent, "Click again to remove");
  assert.equal(
    page.message(),
    "Remove <b>Office</b> (3.3.3.3)? This deletes its keys from this device; you may need a new profile from your operator. Click Remove again to confirm.",
  );
  assert.equal(removeButton(page, "b").textContent, "Remove");
  await page.click(removeButton(page, "b"));
  assert.equal(page.shell.callsOf("removeProfile").length, 0, "arming one arms no other");

  await page.advance(6000);
  assert.equal(removeButton(page, "c").textContent, "Remove");
  await page.click(removeButton(page, "c"));
  assert.equal(page.shell.callsOf("removeProfile").length, 0, "after six seconds it warns again");

  await page.advance(5999);
  const states = page.shell.callsOf("state").length;
  await page.click(removeButton(page, "c"));
  assert.deepEqual(page.shell.callsOf("removeProfile"), [{ id: "c" }]);
  assert.equal(page.message(), "Connection removed.");
  assert.equal(row(page, "c"), undefined);
  assert.ok(page.shell.callsOf("state").length > states, "the status is read again");
});

test("the arming belongs to the connection across a redraw of the rows", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  await page.click(removeButton(page, "b"));
  const before = removeButton(page, "b");
  await page.click(row(page, "c").querySelector("input"));
  assert.notEqual(removeButton(page, "b"), before, "the rows were drawn anew");
  assert.equal(removeButton(page, "b").textContent, "Click again to remove");
  await page.click(removeButton(page, "b"));
  assert.deepEqual(page.shell.callsOf("removeProfile"), [{ id: "b" }]);
  assert.equal(row(page, "b"), undefined);
});

test("a failed removal shows the reason and re-reads the list", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  page.shell.on("removeProfile", () => {
    throw "in use";
  });
  await page.click(removeButton(page, "b"));
  await page.click(removeButton(page, "b"));
  assert.equal(page.message(), "in use");
  assert.equal(removeButton(page, "b").textContent, "Remove");
  assert.ok(row(page, "b"));
});

test("a language change closes the rename field and keeps the arming", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  await page.click(removeButton(page, "a"));
  await page.click(renameButton(page, "b"));
  assert.ok(page.document.querySelector("#profile-list input[type=text]"));
  await page.choose("language", "ru");
  assert.equal(page.document.querySelector("#profile-list input[type=text]"), null);
  assert.equal(page.shell.callsOf("renameProfile").length, 0);
  assert.equal(renameButton(page, "b").textContent, "Переименовать");
  assert.equal(removeButton(page, "a").textContent, "Нажмите ещё раз, чтобы удалить");
  assert.equal(removeButton(page, "b").textContent, "Удалить");
  await page.advance(6000);
  assert.equal(removeButton(page, "a").textContent, "Удалить");
  await page.click(removeButton(page, "a"));
  assert.equal(page.shell.callsOf("removeProfile").length, 0);
  await page.click(removeButton(page, "a"));
  assert.deepEqual(page.shell.callsOf("removeProfile"), [{ id: "a" }]);
  assert.equal(page.message(), "Подключение удалено.");
});

test("the reset button removes everything on its second click", async () => {
  const page = await openPage({
    platform: "android",
    service: { ...THREE, snapshot: { profilesError: "keys unreadable" } },
  });
  const reset = page.$("reset-profiles");
  assert.equal(reset.hidden, false);
  await page.click(reset);
  assert.equal(reset.textContent, "Click again to remove them all");
  assert.equal(
    page.message(),
    "This deletes every saved connection and its keys from this device. You may need new profiles from your operator.",
  );
  await page.advance(6000);
  assert.equal(reset.textContent, "Remove saved connections");
  await page.click(reset);
  await page.choose("language", "ru");
  assert.equal(
    reset.textContent,
    "Нажмите ещё раз, чтобы удалить все",
    "still armed after a language change",
  );
  await page.choose("language", "en");
  page.service.snapshot = {};
  await page.click(reset);
  assert.deepEqual(page.shell.callsOf("forgetSetup"), [{ all: true }]);
  assert.equal(page.message(), "Profile removed.");
  assert.equal(reset.textContent, "Remove saved connections");
  assert.equal(reset.hidden, true);
  assert.equal(page.$("connections").hidden, true);
  assert.equal(page.text("profile-state"), "No profile stored.");
});

test("on macOS a failed list read shows its error and is retried every 10 s", async () => {
  let failing = true;
  const page = await openPage({
    platform: "macos",
    service: THREE,
    beforeStart(shell, service) {
      shell.on("listProfiles", () => {
        if (failing) throw "keychain locked";
        return { profiles: service.profiles, selected: service.selected };
      });
    },
  });
  const reads = () => page.shell.callsOf("listProfiles").length;
  assert.equal(reads(), 1);
  assert.equal(page.text("profile-state"), "The saved connections cannot be used: keychain locked");
  assert.equal(page.$("profile-state").hidden, false);
  assert.equal(page.$("reset-profiles").hidden, false);
  assert.equal(page.$("forget").hidden, true);
  assert.equal(page.$("begin-enrollment").hidden, true);
  assert.equal(page.$("connections").hidden, true);
  assert.equal(page.message(), "");

  await page.advance(10000);
  assert.equal(reads(), 1, "not at every tick");
  await page.advance(1000);
  assert.equal(reads(), 2);
  await page.advance(10000);
  assert.equal(reads(), 2);
  await page.advance(1000);
  assert.equal(reads(), 3);

  failing = false;
  await page.advance(11000);
  assert.equal(reads(), 4);
  assert.equal(page.$("reset-profiles").hidden, true);
  assert.equal(page.$("connections").hidden, false);
  assert.equal(page.rows().length, 3);
  await page.advance(30000);
  assert.equal(reads(), 4, "no more reads once it works");
});

test("an answer that is not a list", async () => {
  const cases = [
    // macOS always keeps a list: empty, no error, Forget stays hidden.
    {
      platform: "macos",
      answer: () => ({ profiles: [{ name: "no id" }] }),
      forget: true,
      state: "A Tessan v5 profile is stored on this device.",
    },
    {
      platform: "macos",
      answer: () => null,
      forget: true,
      state: "A Tessan v5 profile is stored on this device.",
    },
    // Elsewhere the single-profile controls take over, without a message.
    {
      platform: "android",
      answer: () => ({}),
      forget: false,
      state: "A Tessan v5 profile is stored on this device.",
    },
    {
      platform: "android",
      answer: () => {
        throw "no list here";
      },
      forget: false,
      state: "A Tessan v5 profile is stored on this device.",
    },
  ];
  for (const c of cases) {
    const page = await openPage({
      platform: c.platform,
      service: THREE,
      beforeStart: (shell) => shell.on("listProfiles", c.answer),
    });
    assert.equal(page.rows().length, 0);
    assert.equal(page.$("connections").hidden, true);
    assert.equal(page.$("forget").hidden, c.forget, c.platform);
    assert.equal(page.$("reset-profiles").hidden, true);
    assert.equal(page.text("profile-state"), c.state);
    assert.equal(page.message(), "");
  }
});

test("an empty list shows the profile state line and hides Forget", async () => {
  const page = await openPage({
    platform: "android",
    service: { profiles: [] },
  });
  assert.equal(page.$("connections").hidden, true);
  assert.equal(page.$("profile-state").hidden, false);
  assert.equal(page.$("forget").hidden, true);
  page.service.pending = true;
  await page.poll();
  assert.equal(page.$("forget").hidden, false);
  assert.equal(page.text("forget"), "Cancel enrollment");
});

test("the selected connection without an address falls back to the reported one", async () => {
  const page = await openPage({
    platform: "android",
    service: {
      profiles: [{ id: "a", name: "Home", address: "" }],
      selected: "a",
      snapshot: { exitAddress: "7.7.7.7" },
    },
  });
  assert.equal(page.text("server-line"), "Server 7.7.7.7");
});

test("the list is read again only when what it depends on changes", async () => {
  const page = await openPage({ platform: "android", service: THREE });
  const reads = () => page.shell.callsOf("listProfiles").length;
  assert.equal(reads(), 1);
  await page.advance(5000);
  assert.equal(reads(), 1);
  page.service.selected = "b";
  await page.poll();
  assert.equal(reads(), 2, "the exit address changed");
  page.service.snapshot = { profilesError: "bad" };
  await page.poll();
  assert.equal(reads(), 3);
  page.service.pending = true;
  await page.poll();
  assert.equal(reads(), 4);
  await page.advance(20000);
  assert.equal(reads(), 4);
});

test("confirmations are armed apart, whatever a connection's id", async () => {
  const page = await openPage({
    platform: "macos",
    service: {
      profiles: [
        { id: "helper-remove", name: "H", address: "1.1.1.1" },
        { id: "reset-profiles", name: "R", address: "2.2.2.2" },
      ],
      selected: "helper-remove",
      snapshot: { profilesError: "keys unreadable" },
    },
  });
  await page.click(removeButton(page, "helper-remove"));
  await page.click("helper-remove");
  assert.equal(page.shell.callsOf("removeHelper").length, 0);
  assert.equal(page.text("helper-remove"), "Click again to remove");
  await page.click("reset-profiles");
  assert.equal(page.shell.callsOf("forgetSetup").length, 0);
  assert.equal(page.text("reset-profiles"), "Click again to remove them all");
  await page.click(removeButton(page, "reset-profiles"));
  assert.equal(page.shell.callsOf("removeProfile").length, 0);
  await page.click(removeButton(page, "helper-remove"));
  assert.deepEqual(page.shell.callsOf("removeProfile"), [{ id: "helper-remove" }]);
  assert.equal(page.shell.callsOf("removeHelper").length, 0);
});
