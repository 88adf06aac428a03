// Picking, applying, storing and switching the page language.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage } = require("./harness.js");

test("the start language comes from the stored choice, else the system", async () => {
  const cases = [
    [{}, "ru-RU", "ru", "auto"],
    [{}, "RU", "ru", "auto"],
    [{}, "de-DE", "en", "auto"],
    [{}, "pt_BR", "en", "auto"],
    [{}, null, "en", "auto"],
    [{ "tessan.language": "en" }, "ru-RU", "en", "en"],
    [{ "tessan.language": "ru" }, "en-US", "ru", "ru"],
  ];
  for (const [stored, language, expected, select] of cases) {
    const page = await openPage({ stored, language });
    const label = `${JSON.stringify(stored)} ${language}`;
    assert.equal(page.document.documentElement.lang, expected, label);
    assert.equal(page.$("language").value, select, label);
    assert.equal(
      page.text("save"),
      expected === "ru" ? "Сохранить профиль" : "Save profile",
      label,
    );
  }
});

test("static texts, placeholders, tooltips and accessible names are translated", async () => {
  const page = await openPage({ platform: "android", language: "ru-RU" });
  const attribute = (selector, name) => page.document.querySelector(selector).getAttribute(name);
  assert.equal(page.text("save"), "Сохранить профиль");
  assert.equal(page.text("server-note"), "Сайты видят этот адрес как ваш.");
  assert.equal(
    attribute("#profile-text", "placeholder"),
    "Вставьте профиль Tessan v5 или ссылку tessan5://",
  );
  assert.equal(attribute(".switch", "title"), "Подключить / отключить");
  assert.equal(attribute("#toggle", "aria-label"), "Подключить");
  assert.equal(attribute("[role=radiogroup]", "aria-label"), "Сохранённые подключения");
  assert.equal(page.document.querySelector("#language option").textContent, "Язык системы");
  assert.equal(page.document.querySelector("#language option[value=en]").textContent, "English");
  assert.equal(page.text("profile-state"), "Профиль не сохранён.");
  assert.equal(page.text("import-text"), "Открыт профиль Tessan. Импортировать его?");
});

test("choosing a language stores it and redraws the texts written by code", async () => {
  const page = await openPage({
    platform: "android",
    service: {
      profiles: [],
      pending: true,
      status: "connecting",
      running: true,
      snapshot: { inMs: 3000 },
    },
  });
  assert.equal(page.text("forget"), "Cancel enrollment");
  page.$("message").textContent = "kept as it was";
  await page.choose("language", "ru");
  assert.equal(page.window.localStorage.getItem("tessan.language"), "ru");
  assert.equal(page.document.documentElement.lang, "ru");
  assert.equal(page.text("status"), "Подключение");
  assert.equal(page.text("detail"), "Следующая попытка через 3 с");
  assert.equal(page.text("forget"), "Отменить регистрацию");
  assert.equal(page.text("begin-enrollment"), "Показать открытый запрос");
  assert.equal(page.text("profile-state"), "Ожидается зашифрованный профиль от оператора.");
  assert.equal(page.message(), "kept as it was");
  await page.choose("language", "auto");
  assert.equal(page.window.localStorage.getItem("tessan.language"), "auto");
  assert.equal(page.document.documentElement.lang, "en");
  assert.equal(page.text("forget"), "Cancel enrollment");
});

// The desktop build never gets a snapshot: what the status card and the
// offer banner say before one arrives must already be in the page's
// language, and claim nothing about a stored setup.
test("before any snapshot the status card and the offer speak the page's language", async () => {
  const cases = [
    { language: "ru-RU", choose: null },
    { language: "en-US", choose: "ru" },
  ];
  for (const { language, choose } of cases) {
    const page = await openPage({
      platform: "android",
      language,
      beforeStart: (shell) => shell.hold("state"),
    });
    if (choose) await page.choose("language", choose);
    assert.equal(page.global("state").lastSnapshot, null);
    assert.equal(page.text("status"), "Отключено", language);
    assert.equal(page.text("profile-state"), "Профиль не сохранён.", language);
    assert.equal(page.text("import-text"), "Открыт профиль Tessan. Импортировать его?", language);
    assert.equal(page.text("save"), "Сохранить профиль", language);
  }
});

test("the desktop build starts in Russian with an offer that replaces nothing", async () => {
  const page = await openPage({
    platform: "other",
    language: "ru-RU",
    commands: { take_pending_profile: () => '{"v":5}' },
  });
  assert.equal(page.$("import-offer").hidden, false);
  assert.equal(page.text("import-text"), "Открыт профиль Tessan. Импортировать его?");
  assert.equal(page.text("status"), "Отключено");
  assert.equal(page.text("profile-state"), "Профиль не сохранён.");
  assert.equal(
    page.$("profile-text").labels[0].textContent,
    "Профиль или ссылка tessan5:// для импорта",
  );
});

test("a storage that throws reads as nothing and ignores writes", async () => {
  const page = await openPage({ storage: "throws", language: "ru-RU" });
  assert.equal(page.$("language").value, "auto");
  assert.equal(page.document.documentElement.lang, "ru");
  await page.choose("language", "en");
  assert.equal(page.document.documentElement.lang, "en");
  assert.equal(page.text("save"), "Save profile");
  const again = await openPage({ storage: "throws", language: "ru-RU" });
  assert.equal(again.$("language").value, "auto");
  assert.equal(again.document.documentElement.lang, "ru");
});
