// The page's import flows and its connection log screen in the shipped program, on this build
// where every tunnel call fails. The status poll puts the tunnel message back into the home
// message line within a second of any other, so home-screen outcomes are read from a record of
// every text the line took.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import {
  launch,
  makeHome,
  missing,
  PROGRAM,
  removeTree,
  started,
  TUNNEL,
} from "../support/driver.mjs";
import { importLink } from "../support/fixtures.mjs";

const ENTER = "Paste a Tessan v5 profile or a tessan5:// link.";
const FAILED = "Could not import the Tessan v5 profile.";
const RETRY = "Could not import the opened profile. Press Import to try again.";
const PROFILE = '{"v":5,"name":"e2e flows ✓"}';
const LINK = importLink(PROFILE);

// Starts recording the home message line's texts, poll messages and emptied lines left out.
function recordMessages(app) {
  return app.execute((tunnel) => {
    const line = document.getElementById("message");
    window.seenMessages = [];
    new MutationObserver(() => {
      const text = line.textContent;
      if (text !== tunnel && text !== "") window.seenMessages.push(text);
    }).observe(line, { childList: true, characterData: true, subtree: true });
    return true;
  }, TUNNEL);
}

// Waits for the first recorded message and answers all recorded so far.
async function nextMessages(app) {
  await app.waitFor(() => window.seenMessages.length > 0, { message: "no message shown" });
  return app.execute(() => window.seenMessages.splice(0));
}

// The web view's helper processes may still write their caches while the program ends, so the
// shader cache is turned off and the home folder is removed here, with retries.
async function open(args = []) {
  const home = makeHome();
  const app = await launch({ args, home, env: { MESA_SHADER_CACHE_DISABLE: "true" } });
  return { app, home };
}

async function close(run) {
  if (!run) return;
  try {
    await run.app.quit();
  } finally {
    removeTree(run.home);
  }
}

// The line is emptied first: the page leaves it alone when an outcome repeats the text it shows.
function paste(app, text) {
  return app.execute((value) => {
    document.getElementById("message").textContent = "";
    document.getElementById("profile-text").value = value;
    document.getElementById("save").click();
    return true;
  }, text);
}

describe("page flows in the shipped program", { skip: missing(PROGRAM), timeout: 120000 }, () => {
  let run;
  let app;
  before(async () => {
    run = await open();
    app = run.app;
    await started(app);
    await recordMessages(app);
  });
  after(() => close(run));

  test("pasted text: junk asks for a profile, a profile fails to import and stays", async () => {
    const cases = [
      { text: "hello there", message: ENTER },
      { text: `  ${PROFILE}\n`, message: FAILED },
      { text: `see ${LINK} now`, message: FAILED },
    ];
    for (const { text, message } of cases) {
      await paste(app, text);
      assert.deepEqual(await nextMessages(app), [message], text);
      assert.equal(await app.execute(() => document.getElementById("profile-text").value), text);
    }
  });

  test("the log screen on this build, Clear, and Back", async () => {
    await app.click("#open-log");
    const loadFailed = `Could not load the connection log. ${TUNNEL}`;
    await app.waitFor(
      (text) => document.getElementById("log-message").textContent === text,
      { message: "no load failure shown" },
      loadFailed,
    );
    const screen = () =>
      app.execute(() => {
        const field = document.getElementById("connection-log");
        const ids = ["copy-log", "refresh-log", "clear-log", "export-json", "export-csv"];
        return {
          home: document.getElementById("home").hidden,
          log: document.getElementById("log").hidden,
          field: field.value,
          placeholder: field.matches(":placeholder-shown") && field.placeholder,
          message: document.getElementById("log-message").textContent,
          enabled: ids.filter((id) => !document.getElementById(id).disabled),
        };
      });
    assert.deepEqual(await screen(), {
      home: true,
      log: false,
      field: "",
      placeholder: "No connection logs yet.",
      message: loadFailed,
      enabled: ["refresh-log", "clear-log"],
    });

    await app.click("#clear-log");
    await app.waitFor(
      (text) => document.getElementById("log-message").textContent === text,
      { message: "Clear did not end" },
      TUNNEL,
    );
    assert.deepEqual((await screen()).enabled, ["refresh-log", "clear-log"]);

    await app.click("#back");
    assert.deepEqual(
      await app.execute(() => [
        document.getElementById("home").hidden,
        document.getElementById("log").hidden,
      ]),
      [false, true],
    );
  });
});

describe("started with an import link", { skip: missing(PROGRAM), timeout: 120000 }, () => {
  test("the offer banner shows, and a failed Import offers the profile again, never in the field", async () => {
    const run = await open([LINK]);
    const { app } = run;
    try {
      await app.waitForLoad();
      await app.waitFor(() => !document.getElementById("import-offer").hidden, {
        message: "no import offer shown",
      });
      await recordMessages(app);
      await app.click("#import-yes");
      assert.deepEqual(await nextMessages(app), [RETRY]);
      assert.equal(await app.execute(() => document.getElementById("import-offer").hidden), false);
      assert.equal(await app.execute(() => document.getElementById("profile-text").value), "");
      await app.click("#import-no");
      assert.equal(await app.execute(() => document.getElementById("import-offer").hidden), true);
    } finally {
      await close(run);
    }
  });
});
