// Translation tables and the pure language functions.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadLibrary } = require("./harness.js");

function freshI18n() {
  return loadLibrary("i18n.js").TessanI18n;
}

const GROUPS = [
  "status",
  "detail",
  "label",
  "switch",
  "counter",
  "profile",
  "enroll",
  "btn",
  "camera",
  "vpn",
  "server",
  "conn",
  "import",
  "update",
  "helper",
  "lang",
  "log",
  "drop",
  "chooser",
];

test("both tables hold the same well-formed keys in the same order", () => {
  const { tables, LANGUAGES } = freshI18n();
  assert.deepEqual(LANGUAGES, ["en", "ru"]);
  const enKeys = Object.keys(tables.en);
  assert.deepEqual(Object.keys(tables.ru), enKeys);
  assert.equal(enKeys.length, 133);
  for (const key of enKeys) {
    assert.match(key, /^[a-z]+\.[a-z_]+$/, key);
    assert.ok(GROUPS.includes(key.split(".")[0]), key);
  }
});

test("each Russian text keeps the English text's placeholders", () => {
  const { tables } = freshI18n();
  const names = (text) => (text.match(/\{\w+\}/g) || []).sort();
  for (const [key, text] of Object.entries(tables.en)) {
    assert.ok(text.length > 0 && tables.ru[key].length > 0, key);
    assert.deepEqual(names(tables.ru[key]), names(text), key);
  }
});

test("the import offer has its own text in both languages", () => {
  const { create } = freshI18n();
  assert.equal(create("en")("import.offer"), "A Tessan profile was opened. Import it?");
  assert.notEqual(create("ru")("import.offer"), "import.offer");
});

test("resolve picks an explicit choice, else the system's base language", () => {
  const { resolve } = freshI18n();
  const cases = [
    ["auto", "ru-RU", "ru"],
    ["auto", "RU", "ru"],
    ["auto", "ru_RU", "ru"],
    ["auto", "en_GB", "en"],
    ["auto", "de-DE", "en"],
    ["auto", "pt_BR", "en"],
    ["auto", "", "en"],
    ["auto", undefined, "en"],
    ["en", "ru-RU", "en"],
    ["ru", "en-US", "ru"],
    ["de", "ru-RU", "ru"],
  ];
  for (const [setting, tag, expected] of cases) {
    assert.equal(resolve(setting, tag), expected, `${setting} ${tag}`);
  }
});

test("pluralForm follows the Russian and English rules", () => {
  const { pluralForm } = freshI18n();
  const russian = {
    one: [1, 21, 101],
    few: [2, 3, 4, 22, 24],
    many: [0, 5, 11, 12, 14, 20, 25, 30, 111, 112, 114, -1, -21, 1.5, 21.5],
  };
  for (const [form, counts] of Object.entries(russian)) {
    for (const n of counts) assert.equal(pluralForm("ru", n), form, `ru ${n}`);
  }
  const english = [
    [1, "one"],
    [0, "other"],
    [2, "other"],
    [1.5, "other"],
  ];
  for (const [n, form] of english) assert.equal(pluralForm("en", n), form);
  assert.equal(pluralForm("de", 1), "one");
});

test("the translator falls back and fills placeholders", () => {
  const { create, tables } = freshI18n();
  delete tables.ru["btn.refresh"];
  const en = create("en");
  const ru = create("ru");
  const cases = [
    [en, "status.connected", undefined, "Connected"],
    [ru, "status.connected", undefined, "Подключено"],
    [en, "no.such_key", undefined, "no.such_key"],
    [ru, "no.such_key", undefined, "no.such_key"],
    [ru, "btn.refresh", undefined, "Refresh"],
    [create("de"), "btn.back", undefined, "Back"],
    [en, "server.line", { address: "10.0.0.1" }, "Server 10.0.0.1"],
    [en, "server.line", undefined, "Server {address}"],
    [en, "server.line", {}, "Server {address}"],
    [en, "server.line", { name: "x" }, "Server {address}"],
    [en, "detail.next_try", { n: 5 }, "Next try in 5 s"],
    [ru, "detail.next_try", { n: 5 }, "Следующая попытка через 5 с"],
    [en, "server.line", { address: "$& $1" }, "Server $& $1"],
    [en, "log.saved", { path: "{path}" }, "Saved to {path}"],
  ];
  for (const [t, key, params, expected] of cases) {
    assert.equal(t(key, params), expected, key);
  }
});

test("plural sets pick the count's form, then other, then one", () => {
  const { create, tables } = freshI18n();
  tables.ru["test.files"] = {
    one: "{n} файл",
    few: "{n} файла",
    many: "{n} файлов",
  };
  tables.en["test.files"] = { one: "{n} file", other: "{n} files" };
  tables.en["test.other_only"] = { other: "{n} things" };
  tables.en["test.one_only"] = { one: "one thing" };
  const ru = create("ru");
  const expected = {
    1: "one",
    3: "few",
    5: "many",
    11: "many",
    21: "one",
    22: "few",
    25: "many",
  };
  for (const [n, form] of Object.entries(expected)) {
    assert.equal(
      ru("test.files", { n: Number(n) }),
      tables.ru["test.files"][form].replace("{n}", n),
    );
  }
  const en = create("en");
  assert.equal(en("test.files", { n: 1 }), "1 file");
  assert.equal(en("test.files", { n: 0 }), "0 files");
  assert.equal(en("test.other_only", { n: 1 }), "1 things");
  assert.equal(ru("test.one_only", { n: 5 }), "one thing");
});
