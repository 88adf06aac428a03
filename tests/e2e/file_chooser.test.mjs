// The file choosers of the shipped program, opened from the keyboard as a user opens them: each is
// the desktop's own dialog, titled for the input that opened it in the page's language. The
// program runs without a driver (a view under automation hands its choosers to the driver), so
// keys go through the X server (xdotool) and the page's readiness is read from the screen.
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, test } from "node:test";

import {
  ensureDisplay,
  makeHome,
  missing,
  PROGRAM,
  removeTree,
  spawnProgram,
  until,
} from "../support/driver.mjs";
import {
  geometry,
  plainXMissing,
  storeRussian,
  typeKeys,
  windowOf,
  windows,
  xdotool,
  xEnv,
} from "../support/desktop.mjs";
import { readScreen } from "../support/x11_image.mjs";

const START_TIMEOUT = 60000;
const SHIPPED = join(dirname(PROGRAM), "tessan");
const TITLES = {
  en: { profile: "Import a Tessan profile", signer: "Choose the operator's signing key" },
  ru: { profile: "Импорт профиля Tessan", signer: "Выбор ключа подписи оператора" },
};

const skip =
  missing() ??
  (existsSync(SHIPPED) ? undefined : `no shipped program at ${SHIPPED}`) ??
  plainXMissing();

// The visible windows titled `name`.
function windowsNamed(env, name) {
  return windows(env, "--name", `^${name}$`);
}

// Whether every pixel of a picture has one colour: nothing of the page drawn yet.
function isPlain({ pixels, channels }) {
  for (let at = channels; at < pixels.length; at += channels) {
    for (let c = 0; c < channels; ++c) if (pixels[at + c] !== pixels[c]) return false;
  }
  return true;
}

// Starts the shipped program and answers once its page is drawn and holds still, with the
// environment that reaches its display and its window.
async function startShipped(home) {
  const display = await ensureDisplay();
  const env = xEnv(display);
  const program = await spawnProgram({ program: SHIPPED, home });
  const window = await until(
    () => {
      if (program.exitCode !== null) throw new Error(`the program ended (${program.exitCode})`);
      return windowOf(env, program.pid);
    },
    { timeout: START_TIMEOUT, interval: 25, message: "the window never showed" },
  );
  const rect = geometry(env, window);
  let previous;
  await until(
    async () => {
      const image = await readScreen(display, rect);
      const still = previous && Buffer.compare(previous.pixels, image.pixels) === 0;
      previous = image;
      return still && !isPlain(image);
    },
    { timeout: START_TIMEOUT, interval: 200, message: "the page was never drawn" },
  );
  xdotool(env, "windowfocus", "--sync", window);
  return { program, env, window };
}

describe("file choosers", { skip, timeout: 300000 }, () => {
  for (const language of ["en", "ru"]) {
    test(`each opens titled for its input, in ${language === "en" ? "English" : "Russian"}`, async () => {
      const home = makeHome();
      let program;
      try {
        if (language === "ru") await storeRussian(home);
        const shipped = await startShipped(home);
        program = shipped.program;
        const { env } = shipped;
        // From the end of the page backwards: Connection log, the language, Forget, then the
        // profile file button; the enrollment button stands just before it.
        const steps = [
          {
            keys: ["shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Return"],
            title: "profile",
          },
          { keys: ["shift+Tab", "Return"], title: "signer" },
        ];
        for (const step of steps) {
          const title = TITLES[language][step.title];
          typeKeys(env, step.keys);
          const [dialog] = await until(
            () => windowsNamed(env, title).length && windowsNamed(env, title),
            {
              timeout: 30000,
              message: `no chooser titled "${title}"`,
            },
          );
          xdotool(env, "windowfocus", "--sync", dialog);
          typeKeys(env, ["Escape"]);
          await until(() => windowsNamed(env, title).length === 0, {
            timeout: 30000,
            message: `the chooser "${title}" did not close`,
          });
          xdotool(env, "windowfocus", "--sync", shipped.window);
        }
      } finally {
        program?.kill();
        removeTree(home);
      }
    });
  }
});
