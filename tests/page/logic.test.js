// The page's pure decisions: byte counts and status lines, the setup card,
// list reads, the saved-connection list checks, chosen files and the
// helper card. Texts are checked through the real English translator.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadLibrary } = require("./harness.js");

const logic = loadLibrary("logic.js").TessanLogic;
const { formatBytes, parseProfileList, exitAddress } = logic;
const { create } = loadLibrary("i18n.js").TessanI18n;
const en = create("en");

test("formatBytes keeps bytes as given and rounds larger units to one decimal", () => {
  const cases = [
    [0, "0 B"],
    [undefined, "0 B"],
    [null, "0 B"],
    ["many", "0 B"],
    [1, "1 B"],
    [1.5, "1.5 B"],
    [1023, "1023 B"],
    [-2048, "-2048 B"],
    [1024, "1.0 KB"],
    [1280, "1.3 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [1024 ** 4, "1.0 TB"],
    [1024 ** 5, "1024.0 TB"],
    [1024 ** 6, "1048576.0 TB"],
  ];
  for (const [value, expected] of cases) {
    assert.equal(formatBytes(value), expected, String(value));
  }
});

test("parseProfileList refuses answers that are not a usable list", () => {
  const good = { id: "a", name: "A", address: "1.1.1.1" };
  const refused = [
    undefined,
    null,
    "text",
    {},
    { profiles: null },
    { profiles: { 0: good } },
    { profiles: [good, null] },
    { profiles: [good, { name: "no id" }] },
    { profiles: [good, { id: "" }] },
    { profiles: [{ id: 7 }, good] },
    { profiles: [good, "b"] },
  ];
  for (const answer of refused) {
    assert.equal(parseProfileList(answer), null, JSON.stringify(answer));
  }
});

test("parseProfileList fills names and marks one selected connection", () => {
  assert.deepEqual(parseProfileList({ profiles: [] }), {
    profiles: [],
    selected: "",
  });
  const list = parseProfileList({
    profiles: [
      { id: "a" },
      { id: "b", address: "2.2.2.2" },
      { id: "c", name: "Work", address: "3.3.3.3", customName: true },
      { id: "c", name: 7, address: 8 },
    ],
    selected: "c",
  });
  assert.deepEqual(list, {
    profiles: [
      { id: "a", name: "", address: "", customName: false, selected: false },
      {
        id: "b",
        name: "2.2.2.2",
        address: "2.2.2.2",
        customName: false,
        selected: false,
      },
      {
        id: "c",
        name: "Work",
        address: "3.3.3.3",
        customName: true,
        selected: true,
      },
      { id: "c", name: "7", address: "8", customName: false, selected: false },
    ],
    selected: "c",
  });
  const fallback = parseProfileList({
    profiles: [{ id: "x" }, { id: "y" }],
    selected: "gone",
  });
  assert.deepEqual(
    fallback.profiles.map((p) => p.selected),
    [true, false],
  );
  assert.equal(fallback.selected, "x");
});

test("exitAddress prefers the selected connection's address", () => {
  const list = (address) =>
    parseProfileList({
      profiles: [
        { id: "a", address: "1.1.1.1" },
        { id: "b", address },
      ],
      selected: "b",
    });
  const cases = [
    [list("2.2.2.2"), "9.9.9.9", "2.2.2.2"],
    [list(""), "9.9.9.9", "9.9.9.9"],
    [null, "9.9.9.9", "9.9.9.9"],
    [null, undefined, ""],
    [list(""), 42, ""],
    [parseProfileList({ profiles: [] }), "9.9.9.9", "9.9.9.9"],
  ];
  for (const [given, reported, expected] of cases) {
    assert.equal(exitAddress(given, reported), expected);
  }
});

test("status word and text: missing means disconnected, unknown words show as themselves", () => {
  const ru = create("ru");
  const cases = [
    [{}, en, "disconnected", "Disconnected"],
    [{ status: "" }, en, "disconnected", "Disconnected"],
    [{ status: null }, en, "disconnected", "Disconnected"],
    [{ status: "stopped" }, en, "stopped", "Disconnected"],
    [{ status: "connected" }, ru, "connected", "Подключено"],
    [{ status: "teleporting" }, en, "teleporting", "teleporting"],
    [{ status: "teleporting" }, ru, "teleporting", "teleporting"],
  ];
  for (const [s, t, word, text] of cases) {
    assert.equal(logic.statusWord(s), word, JSON.stringify(s));
    assert.equal(logic.statusText(s, t), text, JSON.stringify(s));
  }
});

test("detailLine by platform: macOS wraps the error and adds the kill-switch text", () => {
  const KILL = "The kill switch is blocking traffic outside the tunnel.";
  // [snapshot, detail off macOS (Android, or platform not known yet), on macOS]
  const cases = [
    [{}, "", ""],
    [{ status: "connected", running: true }, "", ""],
    [
      { status: "waiting_for_network", running: true, inMs: 2500 },
      "The VPN will reconnect when a network is available. Next try in 3 s",
    ],
    [{ status: "connecting", running: true, inMs: 1000 }, "Next try in 1 s"],
    [{ status: "connecting", running: true, inMs: 1001 }, "Next try in 2 s"],
    [{ status: "connecting", running: true, inMs: 0 }, ""],
    [{ status: "connecting", running: true, inMs: -5 }, ""],
    [{ status: "connecting", running: false, inMs: 5000 }, ""],
    [{ status: "error" }, "Something went wrong."],
    [{ status: "error", error: "" }, "Something went wrong."],
    [{ status: "error", error: "refused" }, "refused", "Could not connect: refused"],
    [{ status: "not_admitted" }, "The server did not accept this profile."],
    [{ status: "not_admitted", error: "ignored" }, "The server did not accept this profile."],
    [{ status: "reconnecting", running: true, killSwitchActive: true }, "", KILL],
    [{ status: "connected", running: true, killSwitchActive: true }, ""],
    [{ status: "reconnecting", running: false, killSwitchActive: true }, ""],
    [{ running: true, killSwitchActive: true }, "", KILL],
    [
      { status: "error", error: "x", running: true, inMs: 4000, killSwitchActive: true },
      "x Next try in 4 s",
      "Could not connect: x Next try in 4 s " + KILL,
    ],
  ];
  for (const [s, offMac, onMac = offMac] of cases) {
    const label = JSON.stringify(s);
    assert.equal(logic.detailLine(s, "android", en), offMac, "android " + label);
    assert.equal(logic.detailLine(s, "", en), offMac, "unknown platform " + label);
    assert.equal(logic.detailLine(s, "macos", en), onMac, "macos " + label);
  }
});

test("counters: byte units for traffic, plain counts, 0 when missing", () => {
  const cases = [
    [{}, ["0 B", "0 B", "0", "0", "0"]],
    [{ streams: null, dnsQueries: undefined, dropped: 0 }, ["0 B", "0 B", "0", "0", "0"]],
    [
      { bytesUp: 1023, bytesDown: 1536, streams: 3, dnsQueries: 12, dropped: 1 },
      ["1023 B", "1.5 KB", "3", "12", "1"],
    ],
  ];
  for (const [s, expected] of cases) {
    const shown = logic.counters(s);
    assert.deepEqual([shown.up, shown.down, shown.streams, shown.dns, shown.dropped], expected);
  }
});

// The page's view of its saved connections, as setupCard and serverAddress
// take it.
const SAVED = {
  none: { supported: false, list: null, error: "" },
  empty: { supported: true, list: { profiles: [], selected: "" }, error: "" },
  listed: {
    supported: true,
    list: parseProfileList({ profiles: [{ id: "a", address: "1.1.1.1" }], selected: "a" }),
    error: "",
  },
  macFailed: { supported: true, list: { profiles: [], selected: "" }, error: "keychain locked" },
};

test("setupCard: what the setup card shows for each snapshot and list state", () => {
  // Nothing stored, no list: the single-profile controls.
  const base = {
    pending: false,
    enrollHidden: false,
    enrollLabel: "Request encrypted profile",
    profileState: "No profile stored.",
    profileStateHidden: false,
    resetHidden: true,
    connectionsHidden: true,
    forgetLabel: "Forget profile",
    forgetHidden: false,
    importText: "A Tessan profile was opened. Import it?",
  };
  const stored = "A Tessan v5 profile is stored on this device.";
  const waiting = "Waiting for the encrypted profile from your operator.";
  const unusable = (error) => "The saved connections cannot be used: " + error;
  const cases = [
    ["nothing stored", {}, "none", {}],
    [
      "one profile, no list",
      { hasProfile: true },
      "none",
      {
        enrollHidden: true,
        profileState: stored,
        importText: "A Tessan profile was opened. Replace the VPN setup on this device with it?",
      },
    ],
    [
      "listed connections",
      { hasProfile: true },
      "listed",
      {
        enrollHidden: true,
        profileState: stored,
        profileStateHidden: true,
        connectionsHidden: false,
        forgetHidden: true,
        importText: "A Tessan profile was opened. Add it to your saved connections?",
      },
    ],
    ["empty list", {}, "empty", { forgetHidden: true }],
    ["running hides the enrollment button", { running: true }, "none", { enrollHidden: true }],
    [
      "pending enrollment on a list",
      { hasPendingEnrollment: true },
      "listed",
      {
        pending: true,
        enrollLabel: "Show public request",
        profileState: waiting,
        connectionsHidden: false,
        forgetLabel: "Cancel enrollment",
      },
    ],
    [
      "the snapshot's list error",
      { hasProfile: true, profilesError: "keys unreadable" },
      "listed",
      {
        enrollHidden: true,
        profileState: unusable("keys unreadable"),
        resetHidden: false,
        connectionsHidden: false,
        forgetHidden: true,
        importText: "A Tessan profile was opened. Add it to your saved connections?",
      },
    ],
    [
      "a failed macOS read",
      {},
      "macFailed",
      {
        enrollHidden: true,
        profileState: unusable("keychain locked"),
        resetHidden: false,
        forgetHidden: true,
      },
    ],
    [
      "the failed read wins over the snapshot's error",
      { profilesError: "from the snapshot" },
      "macFailed",
      {
        enrollHidden: true,
        profileState: unusable("keychain locked"),
        resetHidden: false,
        forgetHidden: true,
      },
    ],
    [
      "an error hides Forget even while pending",
      { hasPendingEnrollment: true, profilesError: "bad" },
      "none",
      {
        pending: true,
        enrollHidden: true,
        enrollLabel: "Show public request",
        profileState: unusable("bad"),
        resetHidden: false,
        forgetLabel: "Cancel enrollment",
        forgetHidden: true,
      },
    ],
    [
      "a notice shows over a list",
      { hasProfile: true, profilesNotice: "One entry was skipped." },
      "listed",
      {
        enrollHidden: true,
        profileState: "One entry was skipped.",
        connectionsHidden: false,
        forgetHidden: true,
        importText: "A Tessan profile was opened. Add it to your saved connections?",
      },
    ],
    [
      "a notice comes before the pending line",
      { hasPendingEnrollment: true, profilesNotice: "n" },
      "none",
      {
        pending: true,
        enrollLabel: "Show public request",
        profileState: "n",
        forgetLabel: "Cancel enrollment",
      },
    ],
  ];
  for (const [name, s, saved, changes] of cases) {
    assert.deepEqual(logic.setupCard(s, SAVED[saved], en), { ...base, ...changes }, name);
  }
});

test("serverAddress: none while pending or without a profile, else the list's or the reported", () => {
  const cases = [
    [{ hasProfile: true }, "listed", "9.9.9.9", "1.1.1.1"],
    [{ hasProfile: true }, "none", "9.9.9.9", "9.9.9.9"],
    [{ hasProfile: true }, "empty", "9.9.9.9", "9.9.9.9"],
    [{ hasProfile: true }, "listed", "", "1.1.1.1"],
    [{ hasProfile: true }, "none", "", ""],
    [{ hasProfile: true, hasPendingEnrollment: true }, "listed", "9.9.9.9", ""],
    [{ hasProfile: false }, "listed", "9.9.9.9", ""],
  ];
  for (const [s, saved, reported, expected] of cases) {
    assert.equal(
      logic.serverAddress(s, SAVED[saved], reported),
      expected,
      JSON.stringify([s, saved]),
    );
  }
  const unsupported = { ...SAVED.listed, supported: false };
  assert.equal(logic.serverAddress({ hasProfile: true }, unsupported, "9.9.9.9"), "9.9.9.9");
});

test("a list read is due when its key changes, or 10 s after a failed read began", () => {
  const key = logic.listRefreshKey({ hasProfile: true, exitAddress: "1.1.1.1" });
  assert.equal(key, "true|false|1.1.1.1|");
  assert.equal(logic.listRefreshKey({}), "false|false||");
  assert.equal(
    logic.listRefreshKey({ hasProfile: 1, hasPendingEnrollment: true, profilesError: "x" }),
    "true|true||x",
  );
  assert.equal(
    logic.listRefreshKey({ hasProfile: true, exitAddress: "1.1.1.1", profilesNotice: "n" }),
    key,
    "a notice is no reason to read again",
  );
  const at = 1000000;
  const cases = [
    [{ listKey: "", listError: "", listTriedAt: 0 }, at, true],
    [{ listKey: key, listError: "", listTriedAt: 0 }, at, false],
    [{ listKey: key, listError: "locked", listTriedAt: at }, at + 10000, false],
    [{ listKey: key, listError: "locked", listTriedAt: at }, at + 10001, true],
    [{ listKey: "other", listError: "", listTriedAt: at }, at, true],
  ];
  for (const [page, now, due] of cases) {
    assert.equal(logic.listReadDue(key, page, now), due, JSON.stringify([page, now - at]));
  }
});

test("keptList: macOS always keeps a list and its failure, elsewhere a failure means no list", () => {
  const list = SAVED.listed.list;
  const empty = { profiles: [], selected: "" };
  const cases = [
    ["macos", list, "", { list, error: "" }],
    ["macos", null, "", { list: empty, error: "" }],
    ["macos", null, "keychain locked", { list: empty, error: "keychain locked" }],
    ["android", list, "", { list, error: "" }],
    ["android", null, "no list here", { list: null, error: "" }],
    ["", null, "not yet", { list: null, error: "" }],
  ];
  for (const [platform, given, failure, expected] of cases) {
    assert.deepEqual(logic.keptList(platform, given, failure), expected, `${platform} ${failure}`);
  }
});

test("forgetRequest: all, and a confirmation, only without a list and without a pending enrollment", () => {
  const cases = [
    [false, false, { all: true }, "profile.removed", true],
    [false, true, {}, "profile.removed", false],
    [true, false, {}, "enroll.cancelled", false],
    [true, true, {}, "enroll.cancelled", false],
  ];
  for (const [pending, listSupported, args, done, confirm] of cases) {
    assert.deepEqual(logic.forgetRequest(pending, listSupported), { args, done, confirm });
  }
});

test("openedProfileStep: refuse while pending, import when nothing is stored, else offer", () => {
  const cases = [
    [null, "offer"],
    [{}, "import"],
    [{ hasProfile: false }, "import"],
    [{ hasProfile: true }, "offer"],
    [{ hasPendingEnrollment: true }, "refuse"],
    [{ hasProfile: true, hasPendingEnrollment: true }, "refuse"],
  ];
  for (const [setup, step] of cases) {
    assert.equal(logic.openedProfileStep(setup), step, JSON.stringify(setup));
  }
});

test("profile files: name, at least one byte, and the limit of the moment", () => {
  assert.deepEqual(logic.profileFileRule(false), { limit: 65536, refusal: "profile.file" });
  assert.deepEqual(logic.profileFileRule(true), { limit: 133120, refusal: "enroll.file" });
  const cases = [
    ["a.tessan5", 65536, 65536, true],
    ["a.tessan5", 65537, 65536, false],
    ["a.tessan5", 133120, 133120, true],
    ["a.tessan5", 133121, 133120, false],
    ["a.tessan5", 0, 65536, false],
    ["A.TESSAN5", 1, 65536, true],
    ["a.tessan5.txt", 10, 65536, false],
    ["tessan5", 10, 65536, false],
    ["a.tessan", 10, 65536, false],
  ];
  for (const [name, size, limit, accepted] of cases) {
    assert.equal(logic.acceptsProfileFile(name, size, limit), accepted, `${name} ${size}`);
  }
});

test("signing key files: a .pub of at most 80 bytes holding 64 hexadecimal digits", () => {
  const fileCases = [
    ["signing.pub", 80, true],
    ["signing.pub", 81, false],
    ["SIGNING.PUB", 66, true],
    ["signing.pub.txt", 10, false],
    ["signingpub", 10, false],
  ];
  for (const [name, size, accepted] of fileCases) {
    assert.equal(logic.isSignerFile(name, size), accepted, `${name} ${size}`);
  }
  const hex = "0123456789abcdef".repeat(4);
  const keyCases = [
    [hex, hex],
    [hex + "\n", hex],
    [" " + hex + "\r\n", hex],
    [hex.toUpperCase(), hex.toUpperCase()],
    [hex.slice(1), ""],
    [hex + "0", ""],
    [hex.slice(1) + "g", ""],
    [hex.slice(0, 32) + " " + hex.slice(33), ""],
    ["", ""],
  ];
  for (const [text, key] of keyCases) {
    assert.equal(logic.signerKey(text), key, JSON.stringify(text));
  }
});

test("helperCard: state line and install label from the helper's report", () => {
  const cases = [
    [
      { installed: false, update: true, bundledVersion: "2" },
      "Not installed. Connect installs it (one administrator prompt). An update (2) is available.",
      "Install helper",
    ],
    [
      { installed: false },
      "Not installed. Connect installs it (one administrator prompt).",
      "Install helper",
    ],
    [{ installed: true, reachable: true }, "Installed, version ?.", "Reinstall helper"],
    [
      {
        installed: true,
        reachable: true,
        installedVersion: "1",
        bundledVersion: "2",
        update: true,
      },
      "Installed, version 1. An update (2) is available.",
      "Update helper",
    ],
    [
      { installed: true, reachable: false, installedVersion: "1.4" },
      "Installed (1.4) but not answering.",
      "Reinstall helper",
    ],
    [
      { installed: true, update: true },
      "Installed (?) but not answering. An update () is available.",
      "Update helper",
    ],
  ];
  for (const [report, state, install] of cases) {
    assert.deepEqual(logic.helperCard(report, en), { state, install }, JSON.stringify(report));
  }
});
