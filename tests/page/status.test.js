// Start sequence, drawing the home screen, the poll, the switch and the
// update banner.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, TUNNEL_MESSAGE } = require("./harness.js");

// Draws one snapshot through the status poll.
async function draw(page, snapshot) {
  page.shell.on("state", () => snapshot);
  await page.poll();
}

test("on the desktop build the page starts and shows the tunnel message", async () => {
  const page = await openPage({ platform: "other" });
  assert.equal(page.text("app-version"), "0.1.0 (build 61247066)");
  assert.equal(page.document.body.getAttribute("data-platform"), "other");
  assert.equal(page.message(), TUNNEL_MESSAGE);
  assert.equal(page.text("status"), "Disconnected");
  assert.equal(page.text("profile-state"), "No profile stored.");
  assert.equal(page.$("forget").hidden, false);
  assert.equal(page.$("begin-enrollment").hidden, false);
  assert.equal(page.$("update-banner").hidden, true);
  assert.equal(page.shell.callsOf("check_update").length, 0);
  const order = page.shell.calls.map((c) => (c.command === "native" ? c.args.method : c.command));
  assert.deepEqual(order.slice(0, 7), [
    "app_version",
    "platform",
    "state",
    "take_pending_profile",
    "retiredLinkNotice",
    "service_config",
    "platform",
  ]);
  assert.deepEqual(page.shell.callsOf("state")[0], {});
});

test("the poll reads the state every second, only while home is shown", async () => {
  const page = await openPage({ platform: "android" });
  const states = () => page.shell.callsOf("state").length;
  assert.equal(states(), 1);
  await page.advance(999);
  assert.equal(states(), 1);
  await page.advance(2001);
  assert.equal(states(), 4);
  page.$("home").hidden = true;
  await page.advance(5000);
  assert.equal(states(), 4);
  page.$("home").hidden = false;
  await page.advance(1000);
  assert.equal(states(), 5);
});

test("a tick does not wait for a slow state answer, and the last answer wins", async () => {
  const page = await openPage({ platform: "android" });
  const slow = page.shell.hold("state");
  await page.poll();
  await draw(page, { status: "connected", running: true });
  assert.equal(page.text("status"), "Connected");
  slow.resolve({ status: "connecting" });
  await page.settle();
  assert.equal(page.text("status"), "Connecting");
});

test("a rejected state read replaces the message at every tick", async () => {
  const page = await openPage({ platform: "android" });
  await draw(page, { status: "connected", bytesUp: 2048 });
  page.shell.on("state", () => {
    throw "service gone";
  });
  page.$("message").textContent = "something else";
  await page.poll();
  assert.equal(page.message(), "service gone");
  assert.equal(page.text("status"), "Connected");
  assert.equal(page.text("up"), "2.0 KB");
});

test("while the state read keeps failing, each action's text stays in the line", async (t) => {
  const cases = [
    {
      name: "Save on text that holds no profile",
      act: async (page) => {
        page.$("profile-text").value = "not a profile";
        await page.click("save");
      },
      message: "Paste a Tessan v5 profile or a tessan5:// link.",
    },
    {
      name: "the first Forget click",
      act: (page) => page.click("forget"),
      message:
        "This deletes the stored profile and its keys from this device. You may need a new profile from your operator.",
    },
    {
      name: "a failed connect",
      before: (page) =>
        page.shell.on("connect", () => {
          throw "no route to the service";
        }),
      act: (page) => page.click("toggle"),
      message: "no route to the service",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "other" });
      assert.equal(page.message(), TUNNEL_MESSAGE);
      if (c.before) c.before(page);
      await c.act(page);
      assert.equal(page.message(), c.message);
      const reads = page.shell.callsOf("state").length;
      await page.advance(5000);
      assert.ok(page.shell.callsOf("state").length >= reads + 5, "the poll went on failing");
      assert.equal(page.message(), c.message);
    });
  }
});

test("the poll writes a rejection that is new: first, changed, or after a success", async () => {
  const page = await openPage({ platform: "android" });
  let answer = () => ({ status: "connected" });
  page.shell.on("state", () => answer());
  const fail = (text) => () => {
    throw text;
  };
  const steps = [
    [fail("service gone"), "service gone"],
    [fail("service gone"), "kept", "the same rejection again"],
    [fail("service restarting"), "service restarting"],
    [() => ({ status: "connected" }), "kept", "a success says nothing"],
    [fail("service restarting"), "service restarting", "a failure after a success"],
  ];
  for (const [next, expected, why] of steps) {
    answer = next;
    page.$("message").textContent = "kept";
    await page.poll();
    assert.equal(page.message(), expected, why);
  }
});

const STATUS_CASES = [
  { s: {}, status: "Disconnected", cls: "disconnected", detail: "" },
  {
    s: { status: "" },
    status: "Disconnected",
    cls: "disconnected",
    detail: "",
  },
  {
    s: { status: "stopped" },
    status: "Disconnected",
    cls: "stopped",
    detail: "",
  },
  {
    s: { status: "teleporting" },
    status: "teleporting",
    cls: "teleporting",
    detail: "",
  },
  {
    s: { status: "waiting_for_network", running: true, inMs: 2500 },
    status: "Waiting for network",
    cls: "waiting_for_network",
    detail: "The VPN will reconnect when a network is available. Next try in 3 s",
  },
  {
    s: { status: "connecting", running: true, inMs: 1000 },
    detail: "Next try in 1 s",
  },
  {
    s: { status: "connecting", running: true, inMs: 1001 },
    detail: "Next try in 2 s",
  },
  { s: { status: "connecting", running: true, inMs: 0 }, detail: "" },
  { s: { status: "connecting", running: false, inMs: 5000 }, detail: "" },
  {
    s: { status: "error" },
    status: "Error",
    cls: "error",
    detail: "Something went wrong.",
  },
  {
    s: { status: "error", error: "refused" },
    android: "refused",
    macos: "Could not connect: refused",
  },
  {
    s: { status: "not_admitted" },
    detail: "The server did not accept this profile.",
  },
  {
    s: { status: "reconnecting", running: true, killSwitchActive: true },
    android: "",
    macos: "The kill switch is blocking traffic outside the tunnel.",
  },
  {
    s: { status: "connected", running: true, killSwitchActive: true },
    detail: "",
  },
  {
    s: { status: "reconnecting", running: false, killSwitchActive: true },
    detail: "",
  },
  {
    s: {
      status: "error",
      error: "x",
      running: true,
      inMs: 4000,
      killSwitchActive: true,
    },
    android: "x Next try in 4 s",
    macos:
      "Could not connect: x Next try in 4 s The kill switch is blocking traffic outside the tunnel.",
  },
];

for (const platform of ["android", "macos"]) {
  test(`status word, class and detail line on ${platform}`, async () => {
    const page = await openPage({ platform });
    for (const c of STATUS_CASES) {
      await draw(page, c.s);
      const label = JSON.stringify(c.s);
      if (c.status) assert.equal(page.text("status"), c.status, label);
      if (c.cls) assert.equal(page.$("status").className, "status " + c.cls, label);
      const detail = c[platform] ?? c.detail;
      assert.equal(page.text("detail"), detail, label);
    }
  });
}

test("a snapshot drawn before the platform is known is drawn as non-macOS", async () => {
  let gates;
  const page = await openPage({
    platform: "macos",
    beforeStart(shell) {
      shell.on("state", () => ({
        status: "error",
        error: "x",
        running: true,
        killSwitchActive: true,
      }));
      gates = [shell.hold("platform"), shell.hold("platform")];
    },
  });
  assert.equal(page.text("detail"), "x");
  assert.equal(page.document.body.getAttribute("data-platform"), "");
  for (const gate of gates) gate.pass();
  await page.poll();
  assert.equal(page.document.body.getAttribute("data-platform"), "macos");
  assert.equal(
    page.text("detail"),
    "Could not connect: x The kill switch is blocking traffic outside the tunnel.",
  );
});

test("a failed platform request leaves every platform control hidden", async () => {
  const page = await openPage({
    platform: "macos",
    commands: {
      platform: () => {
        throw "no";
      },
    },
  });
  assert.equal(page.document.body.getAttribute("data-platform"), "");
  assert.equal(page.message(), "");
  assert.equal(page.text("status"), "Disconnected");
});

test("counters show byte units and plain counts", async () => {
  const page = await openPage({ platform: "android" });
  const cases = [
    [{}, ["0 B", "0 B", "0", "0", "0"]],
    [
      {
        bytesUp: 1023,
        bytesDown: 1024,
        streams: 3,
        dnsQueries: 12,
        dropped: 1,
      },
      ["1023 B", "1.0 KB", "3", "12", "1"],
    ],
    [{ bytesUp: 1048575, bytesDown: 1048576 }, ["1024.0 KB", "1.0 MB", "0", "0", "0"]],
  ];
  for (const [snapshot, expected] of cases) {
    await draw(page, snapshot);
    const shown = ["up", "down", "streams", "dns", "dropped"].map(page.text);
    assert.deepEqual(shown, expected);
  }
});

test("the switch keeps the user's position and stays disabled while busy", async () => {
  const page = await openPage({
    platform: "android",
    service: {
      profiles: [
        { id: "a", address: "1.1.1.1" },
        { id: "b", address: "2.2.2.2" },
      ],
      selected: "a",
    },
  });
  const connect = page.shell.hold("connect");
  await page.click("toggle");
  assert.equal(page.$("toggle").checked, true);
  assert.equal(page.$("toggle").disabled, true);
  await page.poll();
  assert.equal(page.$("toggle").checked, true, "a snapshot with running false does not uncheck");
  assert.equal(page.$("toggle").disabled, true);
  const radios = page.document.querySelectorAll("#profile-list input[type=radio]");
  assert.ok([...radios].every((r) => r.disabled));
  await page.click("toggle");
  assert.equal(page.shell.callsOf("connect").length, 1);
  connect.pass();
  await page.settle();
  assert.equal(page.$("toggle").checked, true);
  assert.equal(page.$("toggle").disabled, false);
  assert.equal(page.text("status"), "Connected");
});

test("a refused or failed switch goes back to its former position", async () => {
  const cases = [
    { platform: "other", from: false, expect: TUNNEL_MESSAGE },
    {
      platform: "android",
      service: { denied: true },
      from: false,
      expect: "VPN permission was not granted.",
    },
    {
      platform: "android",
      service: { running: true, status: "connected" },
      failDisconnect: true,
      from: true,
      expect: "could not stop",
    },
  ];
  for (const c of cases) {
    const page = await openPage({ platform: c.platform, service: c.service });
    if (c.failDisconnect) {
      page.shell.on("disconnect", () => {
        throw "could not stop";
      });
      page.shell.on("state", () => ({ status: "connected", running: true }));
    }
    page.shell.hold("state");
    await page.click("toggle");
    assert.equal(page.message(), c.expect);
    assert.equal(page.$("toggle").checked, c.from);
    assert.equal(page.$("toggle").disabled, true, "enabled only after the follow-up read");
  }
});

test("a successful connect clears the message; a disconnect leaves it", async () => {
  const page = await openPage({ platform: "android" });
  page.$("message").textContent = "old";
  await page.click("toggle");
  assert.equal(page.message(), "");
  page.$("message").textContent = "kept";
  await page.click("toggle");
  assert.equal(page.message(), "kept");
  assert.equal(page.shell.callsOf("disconnect").length, 1);
  assert.equal(page.$("toggle").checked, false);
});

test("setup card lines follow enrollment, errors and notices", async () => {
  const page = await openPage({
    platform: "android",
    service: {
      profiles: [{ id: "a", name: "Home", address: "1.1.1.1" }],
      selected: "a",
    },
  });
  const view = () => ({
    state: page.$("profile-state").hidden ? null : page.text("profile-state"),
    forget: page.$("forget").hidden ? null : page.text("forget"),
    enroll: page.$("begin-enrollment").hidden ? null : page.text("begin-enrollment"),
    reset: !page.$("reset-profiles").hidden,
    list: !page.$("connections").hidden,
    server: page.$("server").hidden ? null : page.text("server-line"),
    toggleDisabled: page.$("toggle").disabled,
  });
  const base = { hasProfile: true, exitAddress: "1.1.1.1" };
  const cases = [
    [
      base,
      {
        state: null,
        forget: null,
        enroll: null,
        reset: false,
        list: true,
        server: "Server 1.1.1.1",
        toggleDisabled: false,
      },
    ],
    [
      { ...base, hasPendingEnrollment: true },
      {
        state: "Waiting for the encrypted profile from your operator.",
        forget: "Cancel enrollment",
        enroll: null,
        reset: false,
        list: true,
        server: null,
        toggleDisabled: true,
      },
    ],
    [
      { hasPendingEnrollment: true },
      {
        state: "Waiting for the encrypted profile from your operator.",
        forget: "Cancel enrollment",
        enroll: "Show public request",
        reset: false,
        list: true,
        server: null,
        toggleDisabled: true,
      },
    ],
    [
      { ...base, profilesError: "keys unreadable" },
      {
        state: "The saved connections cannot be used: keys unreadable",
        forget: null,
        enroll: null,
        reset: true,
        list: true,
        server: "Server 1.1.1.1",
        toggleDisabled: false,
      },
    ],
    [
      { profilesError: "keys unreadable", hasPendingEnrollment: true },
      {
        state: "The saved connections cannot be used: keys unreadable",
        forget: null,
        enroll: null,
        reset: true,
        list: true,
        server: null,
        toggleDisabled: true,
      },
    ],
    [
      { ...base, profilesNotice: "One entry was skipped." },
      {
        state: "One entry was skipped.",
        forget: null,
        enroll: null,
        reset: false,
        list: true,
        server: "Server 1.1.1.1",
        toggleDisabled: false,
      },
    ],
  ];
  for (const [snapshot, expected] of cases) {
    await draw(page, snapshot);
    assert.deepEqual(view(), expected, JSON.stringify(snapshot));
  }
});

test("the enrollment request is cleared when no enrollment is pending", async () => {
  const page = await openPage({ platform: "android" });
  await draw(page, { hasPendingEnrollment: true });
  page.$("enrollment-public").hidden = false;
  page.$("enrollment-request").value = "request";
  await page.poll();
  assert.equal(page.$("enrollment-request").value, "request");
  await draw(page, {});
  assert.equal(page.$("enrollment-public").hidden, true);
  assert.equal(page.$("enrollment-request").value, "");
});

test("the import offer text depends on the stored profile and the list", async () => {
  const cases = [
    [
      { keepsList: true, profiles: [{ id: "a" }], selected: "a" },
      "A Tessan profile was opened. Add it to your saved connections?",
    ],
    [
      { keepsList: false, profiles: [{ id: "a" }], selected: "a" },
      "A Tessan profile was opened. Replace the VPN setup on this device with it?",
    ],
    [{ keepsList: true }, "A Tessan profile was opened. Import it?"],
  ];
  for (const [service, expected] of cases) {
    const page = await openPage({ platform: "android", service });
    assert.equal(page.text("import-text"), expected);
  }
});

// A one-profile platform's service whose snapshot carries no exit address yet.
function oneProfileService() {
  return {
    keepsList: false,
    profiles: [{ id: "a", address: "5.5.5.5" }],
    selected: "a",
    snapshot: { exitAddress: "" },
  };
}

test("one-profile platforms ask hasSetup for the exit address and keep it", async () => {
  const page = await openPage({
    platform: "android",
    service: oneProfileService(),
  });
  assert.equal(page.shell.callsOf("hasSetup").length, 1);
  assert.equal(page.text("server-line"), "Server 5.5.5.5");
  assert.equal(page.$("forget").hidden, false);
  await draw(page, { hasProfile: true, exitAddress: "6.6.6.6" });
  assert.equal(page.text("server-line"), "Server 6.6.6.6");
  page.shell.on("hasSetup", () => ({}));
  await draw(page, { hasProfile: true });
  assert.equal(page.text("server-line"), "Server 6.6.6.6", "a reported address is never cleared");
  await draw(page, { hasProfile: false });
  assert.equal(page.$("server").hidden, true);
});

test("a failing hasSetup shows no address and no message", async () => {
  const page = await openPage({
    platform: "android",
    service: oneProfileService(),
    beforeStart(shell) {
      shell.on("hasSetup", () => {
        throw "no setup";
      });
    },
  });
  assert.equal(page.$("server").hidden, true);
  assert.equal(page.message(), "");
});

test("an offered update shows once and can be opened or dismissed", async () => {
  let opened = 0;
  const page = await openPage({
    platform: "android",
    commands: {
      service_config: () => ({ updateConfigured: true }),
      check_update: () => ({ available: true, version: "2.0" }),
      open_external: () => {
        opened += 1;
        throw "No update is offered.";
      },
    },
  });
  assert.equal(page.$("update-banner").hidden, false);
  assert.equal(page.text("update-text"), "Version 2.0 of Tessan is available.");
  await page.click("update-open");
  assert.deepEqual(page.shell.callsOf("open_external"), [{ what: "update" }]);
  assert.equal(page.message(), "No update is offered.");
  assert.equal(page.$("update-banner").hidden, false);
  await page.click("update-dismiss");
  assert.equal(page.$("update-banner").hidden, true);
  await page.advance(30000);
  assert.equal(page.$("update-banner").hidden, true);
  assert.equal(page.shell.callsOf("check_update").length, 1);
  assert.equal(opened, 1);
});

test("no banner when updates are off, none is offered or the check fails", async () => {
  const fail = () => {
    throw "offline";
  };
  const cases = [
    { service_config: () => null },
    {
      service_config: () => ({ updateConfigured: true }),
      check_update: () => ({ available: false, version: "2" }),
    },
    { service_config: () => ({ updateConfigured: true }), check_update: fail },
    { service_config: fail },
  ];
  for (const commands of cases) {
    const page = await openPage({ platform: "android", commands });
    assert.equal(page.$("update-banner").hidden, true);
    assert.equal(page.message(), "");
  }
});

test("the retired-link notice shows only when the service removed a link", async () => {
  const cases = [
    [
      { retired: true },
      "The Tessan v4 link stored by an older version was removed. Import a new v5 profile to connect.",
    ],
    [{ retired: false }, ""],
  ];
  for (const [service, expected] of cases) {
    const page = await openPage({ platform: "android", service });
    assert.equal(page.message(), expected);
    assert.equal(page.shell.callsOf("retiredLinkNotice").length, 1);
  }
});

// Every record of a change anywhere in the document while `during` runs.
async function mutationsDuring(page, during) {
  const records = [];
  const observer = new page.window.MutationObserver((found) => records.push(...found));
  observer.observe(page.document, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
  await during();
  await page.settle();
  records.push(...observer.takeRecords());
  observer.disconnect();
  return records.map(
    (r) => `${r.type} ${r.target.id || r.target.nodeName} ${r.attributeName || ""}`,
  );
}

test("idle ticks that read the same snapshot or the same rejection change nothing", async (t) => {
  const connected = {
    status: "reconnecting",
    running: true,
    inMs: 2500,
    killSwitchActive: true,
    bytesUp: 1536,
    bytesDown: 5000000,
    streams: 3,
    dnsQueries: 12,
    dropped: 1,
    exitAddress: "203.0.113.7",
  };
  const profiles = [
    { id: "a", name: "Home", address: "203.0.113.7" },
    { id: "b", name: "", address: "198.51.100.2" },
  ];
  const gone = () => {
    throw "service gone";
  };
  const cases = [
    ["the desktop build, every read rejected", "other", {}, null],
    ["a connected list on Android", "android", { profiles, selected: "a" }, () => connected],
    [
      "a connected list on macOS, helper card included",
      "macos",
      { profiles, selected: "b" },
      () => connected,
    ],
    ["a pending enrollment", "android", { pending: true }, () => ({ hasPendingEnrollment: true })],
    [
      "an error with a list error",
      "macos",
      {},
      () => ({ status: "error", error: "x", profilesError: "bad" }),
    ],
    [
      "one profile, no list",
      "android",
      { keepsList: false, profiles },
      () => ({ hasProfile: true }),
    ],
    ["a rejection after a drawn snapshot", "android", { profiles }, gone],
  ];
  for (const [name, platform, service, answer] of cases) {
    await t.test(name, async () => {
      const page = await openPage({ platform, service });
      if (answer) page.shell.on("state", answer);
      // Past the first list read and, on macOS, the first helper refresh; the
      // window below holds the next one.
      await page.advance(6000);
      const before = page.shell.callsOf("state").length;
      const changes = await mutationsDuring(page, () => page.advance(10000));
      assert.equal(page.shell.callsOf("state").length - before, 10);
      assert.deepEqual(changes, []);
      // The observer does see a change once the service reports one.
      page.shell.on("state", () => ({ ...connected, bytesUp: 4096 }));
      assert.notDeepEqual(await mutationsDuring(page, () => page.poll()), []);
    });
  }
});
