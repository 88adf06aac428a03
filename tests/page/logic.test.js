// Byte counts, the saved-connection list checks and the exit address.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadLibrary } = require("./harness.js");

const { formatBytes, parseProfileList, exitAddress } = loadLibrary("logic.js").TessanLogic;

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
