// What the end-to-end tests of the window share beyond the driver: the page's language set as its
// select sets it, and the language choice kept in the program's local storage.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { spawnProgram, TEST_SHELL, until } from "./driver.mjs";

const START_TIMEOUT = 60000;

// Sets the page's language through its select, as a user's choice does, and answers the
// document's language.
export function setLanguage(app, code) {
  return app.execute((value) => {
    const select = document.getElementById("language");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    document.activeElement?.blur();
    scrollTo(0, 0);
    return document.documentElement.lang;
  }, code);
}

// Runs the test shell as a user would until its page has stored the language choice "ru".
export async function storeRussian(home) {
  const program = await spawnProgram({ program: TEST_SHELL, home });
  const ended = new Promise((done) => program.on("exit", done));
  try {
    await until(() => storageHolds(home, "tessan.language"), {
      timeout: START_TIMEOUT,
      interval: 100,
      message: "the language was never stored",
    });
  } finally {
    program.kill();
    await ended;
  }
}

// True when a local-storage file under `home` holds `text` (UTF-16 or UTF-8); a file the engine
// removes between the listing and the read means "not yet".
export function storageHolds(home, text) {
  const root = join(home, "data");
  const needles = [Buffer.from(text, "utf16le"), Buffer.from(text, "utf8")];
  try {
    const files = existsSync(root) ? readdirSync(root, { recursive: true }) : [];
    return files
      .filter((name) => name.includes("LocalStorage") && !name.endsWith("LocalStorage"))
      .some((name) => needles.some((needle) => readFileSync(join(root, name)).includes(needle)));
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "EISDIR") return false;
    throw error;
  }
}
