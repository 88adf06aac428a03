// The shipped program in its web view: the window, the page and its policy, the call bridge.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  ARTIFACTS,
  DISPLAY_KIND,
  PROGRAM,
  TEST_SHELL,
  captureScreen,
  freePort,
  launch,
  missing,
  until,
} from "../support/driver.mjs";
import { importLink, INVOKE, POLICY } from "../support/fixtures.mjs";

const REFUSED = "Call refused: not from the app's page.";
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// Calls with a string of 64 KiB or more travel as a POST to the invoke endpoint.
const PROFILE = '{"v":5,"name":"large ✓"}';
const LINK = importLink(PROFILE);
const FILLER = "lorem ipsum é ✓ \u{1f510} ".repeat(40000); // about 1 MiB, non-ASCII too

// Sends each [command, args, expected] call through the bridge and compares its answer; an
// expected null stands for profile_from_text's message about a missing or mistyped `text`.
async function checkAnswers(app, cases) {
  for (const [command, args, expected] of cases) {
    const answer = await app.invoke(command, args);
    if (expected === null) {
      assert.match(answer.err, /^invalid args `text` for command `profile_from_text`: /, command);
    } else {
      assert.deepEqual(answer, expected, command);
    }
  }
}

describe("the shipped program", { skip: missing(PROGRAM), timeout: 120000 }, () => {
  let app;
  before(async () => {
    // Traced, for the navigations the view refuses.
    app = await launch({ env: { TESSAN_E2E_TRACE: "1" } });
    await app.waitForLoad();
  });
  after(() => app?.quit());

  // The sizes are the page's, on every display: the window adds its title bar, when it draws one,
  // around them.
  test("opens its page at 460 by 800, which the window cannot make smaller than 380 by 560", async (t) => {
    assert.equal(await app.execute(() => location.href), "tessan://localhost/index.html");
    const page = () => app.execute(() => [innerWidth, innerHeight]);
    assert.deepEqual(await page(), [460, 800]);
    const start = await app.windowRect();
    if (DISPLAY_KIND === "wayland") {
      const file = join(ARTIFACTS, "wayland-window.png");
      const why = await captureScreen(file);
      if (why === undefined) {
        assert.deepEqual([...readFileSync(file).subarray(0, 8)], PNG_SIGNATURE);
        t.diagnostic(`the window with its title bar: ${file}`);
      } else {
        t.diagnostic(`no picture of the window: ${why}`);
      }
    }
    const small = await app.setWindowRect({ width: 100, height: 100 });
    assert.deepEqual(await page(), [380, 560]);
    // Whatever the window draws around the page, it draws the same at both sizes.
    assert.deepEqual(
      [small.width - 380, small.height - 560],
      [start.width - 460, start.height - 800],
    );
    await app.setWindowRect({ width: start.width, height: start.height });
    assert.deepEqual(await page(), [460, 800]);
  });

  test("loads its style sheets and pictures from the embedded assets", async () => {
    const loaded = await app.waitFor(() => {
      const sheets = [...document.querySelectorAll("link[rel=stylesheet]")];
      const images = [...document.images];
      const done = sheets.every((link) => link.sheet) && images.every((image) => image.complete);
      return (
        done && {
          sheets: sheets.map((link) => [link.getAttribute("href"), link.sheet.cssRules.length > 0]),
          images: images.map((image) => [image.getAttribute("src"), image.naturalWidth > 0]),
          scripts: [...document.scripts].map((script) => script.getAttribute("src")),
        }
      );
    });
    assert.ok(loaded.sheets.length > 0, "the page has a style sheet");
    for (const [href, ok] of [...loaded.sheets, ...loaded.images]) assert.ok(ok, `${href} loaded`);
    assert.deepEqual(
      loaded.scripts.filter((src) => src !== null).map((src) => src.replace(/^\.?\//, "")),
      ["i18n.js", "logic.js", "main.js"],
    );
  });

  test("serves the page under the security policy, which stops a remote picture", async () => {
    const violation = await app.settle(
      () =>
        new Promise((done) => {
          document.addEventListener(
            "securitypolicyviolation",
            (event) =>
              done({
                directive: event.effectiveDirective,
                blocked: event.blockedURI,
                policy: event.originalPolicy,
              }),
            { once: true },
          );
          const image = document.createElement("img");
          image.src = "http://127.0.0.1:9/remote.png";
          document.body.append(image);
        }),
    );
    assert.deepEqual(violation.ok, {
      directive: "img-src",
      blocked: "http://127.0.0.1:9/remote.png",
      policy: POLICY,
    });
  });

  test("answers commands and refuses shell operations through TessanShell", async () => {
    const cases = [
      ["platform", {}, { ok: "other" }],
      ["app_version", {}, { ok: "0.1.0 (build 61247066)" }],
      ["service_config", { extra: true }, { ok: { updateConfigured: false } }],
      ["take_pending_profile", undefined, { ok: null }],
      ["Platform", {}, { err: "Command Platform not found" }],
      [" platform", {}, { err: "Command  platform not found" }],
      ["profile_from_text", {}, null],
      [
        "event:listen",
        { event: "profile-opened", handler: 1 },
        { err: "Command event:listen not allowed by ACL" },
      ],
      ["window:close", {}, { err: "Command window:close not allowed by ACL" }],
    ];
    await checkAnswers(app, cases);
    assert.deepEqual(
      await app.settle(() => window.TessanShell.listen("profile-opened", () => {})),
      { err: "Command event:listen not allowed by ACL" },
    );
  });

  test("carries large and non-ASCII arguments and answers unchanged", async () => {
    const answer = await app.settle(() => {
      const profile = JSON.stringify({
        name: 'ünïcødé ✓ \u{1f510} "quoted"\n',
        pad: "x".repeat(120000),
      });
      const huge = "y".repeat(8 << 20);
      return Promise.all([
        window.TessanShell.invoke("profile_from_text", { text: `  ${profile}\n`, extra: [1] }).then(
          (p) => p === profile,
        ),
        window.TessanShell.invoke("profile_from_text", { text: huge }).catch((message) => message),
      ]);
    });
    assert.deepEqual(answer, { ok: [true, "No Tessan profile was found."] });
  });

  test("carries calls with long strings intact and answers them as small calls are answered", async () => {
    const cases = [
      ["profile_from_text", { text: `${FILLER}\n${LINK}` }, { ok: PROFILE }],
      [
        "profile_from_text",
        { text: `${FILLER}\n${LINK}`, other: FILLER, small: [1, "x"] },
        { ok: PROFILE },
      ],
      // A lone surrogate travels as U+FFFD: one code unit either way, so the fields stay aligned.
      [
        "profile_from_text",
        { "clé ✓": FILLER, text: `\ud800${FILLER}\udc00 ${LINK}` },
        { ok: PROFILE },
      ],
      ["profile_from_text", { text: FILLER }, { err: "No Tessan profile was found." }],
      ["platform", { data: FILLER }, { ok: "other" }],
      ["Platform", { data: FILLER }, { err: "Command Platform not found" }],
      ["window:close", { data: FILLER }, { err: "Command window:close not allowed by ACL" }],
      ["profile_from_text", { text: 5, data: FILLER }, null],
    ];
    await checkAnswers(app, cases);
  });

  test("keeps TessanShell out of reach of page scripts", async () => {
    const state = await app.execute(() => {
      const original = window.TessanShell;
      try {
        window.TessanShell = {};
      } catch {
        /* strict callers get an error */
      }
      try {
        original.invoke = null;
      } catch {
        /* frozen */
      }
      return [window.TessanShell === original, typeof original.invoke, Object.isFrozen(original)];
    });
    assert.deepEqual(state, [true, "function", true]);
  });

  test("refuses a call posted to the message handler without the token", async () => {
    for (const message of [
      { c: "platform", a: "{}" },
      { t: "guess", c: "platform", a: "{}" },
      "platform",
    ]) {
      const answer = await app.settle(
        (m) => window.webkit.messageHandlers.tessan.postMessage(m),
        message,
      );
      assert.deepEqual(answer, { ok: JSON.stringify({ err: REFUSED }) });
    }
  });

  test("refuses every shell operation the page could try, whatever its arguments", async () => {
    // Event subscription, window and web view control, the link-scheme plugin, the program's own
    // plugin, and the other plugins a page might guess at.
    const operations = [
      "event:listen",
      "event:unlisten",
      "event:emit",
      "event:emit_to",
      "window:close",
      "window:show",
      "window:set_focus",
      "window:unminimize",
      "window:set_title",
      "window:set_size",
      "window:create",
      "webview:create_webview_window",
      "webview:print",
      "app:version",
      "app:name",
      "app:app_hide",
      "deep-link:get_current",
      "deep-link:register",
      "deep-link:is_registered",
      "tessan:setup",
      "tessan:platform",
      "scanner:request_camera",
      "scanner:scan",
      "clipboard:read_text",
      "shell:open",
      "opener:open_url",
      "dialog:open",
      "fs:read_file",
      "path:resolve_directory",
      "process:exit",
      "updater:check",
      "plugin:event|listen",
      "plugin:window|close",
      ":",
      "platform:",
    ];
    const answers = await app.settle(
      (names) =>
        Promise.all(
          names.map((name) =>
            window.TessanShell.invoke(name, {
              url: "http://127.0.0.1:9/",
              event: "profile-opened",
            }).then(
              (value) => ({ ok: value }),
              (message) => ({ err: message }),
            ),
          ),
        ),
      operations,
    );
    assert.deepEqual(
      answers.ok,
      operations.map((name) => ({ err: `Command ${name} not allowed by ACL` })),
    );
  });

  test("stays on its own origin: no navigation away, no new window", async () => {
    const handles = () => app.command("GET", "/window/handles");
    const before = await handles();
    const opened = await app.execute(() => [
      window.open("http://127.0.0.1:9/", "_blank") === null,
      window.open("tessan://localhost/index.html", "_blank") === null,
      window.open("", "named") === null,
    ]);
    assert.deepEqual(opened, [true, true, true]);
    // A link with a target, clicked.
    await app.execute(() => {
      const link = Object.assign(document.createElement("a"), {
        href: "http://127.0.0.1:9/tab",
        target: "_blank",
        id: "away",
        textContent: "away",
      });
      document.body.prepend(link);
    });
    await app.click("#away");
    // Each address with who refuses it: the view, whose refusal the trace records, or the engine
    // itself, before it asks the view (a page from another scheme may not open a local file), in
    // the navigation task it queues for the assignment, which runs before a timer set after it.
    // The port is one nothing listens on, and not one the engine refuses by itself (as it does 9).
    const port = await freePort();
    for (const [away, refuser] of [
      [`http://127.0.0.1:${port}/elsewhere`, "view"],
      ["file:///etc/passwd", "engine"],
      ["data:text/html,<p>x</p>", "view"],
      ["about:blank", "view"],
    ]) {
      await app.settle((address) => {
        location.href = address;
        return new Promise((done) => setTimeout(done, 0));
      }, away);
      // A navigation let through, however slow, is never traced as refused.
      if (refuser === "view") {
        await until(() => app.log().includes(`milestone refused ${away}\n`), {
          timeout: 30000,
          message: `the view did not refuse ${away}`,
        });
      }
      assert.equal(await app.waitForLoad(), "tessan://localhost/index.html", away);
    }
    assert.deepEqual(await handles(), before);
  });
});

// The shell serving the test page, whose start takes no pending profile (the shipped page does).
describe("the invoke endpoint", { skip: missing(TEST_SHELL), timeout: 120000 }, () => {
  test("refuses a posted call without the token, or not a POST, before running it", async () => {
    // Started with an import link: a forged take_pending_profile that ran would empty the slot.
    const app = await launch({ program: TEST_SHELL, args: [LINK] });
    try {
      await app.waitForLoad();
      // A well-formed call in every respect but its token.
      const call = `20:take_pending_profile2:{}4:data${String(FILLER.length).length}:${FILLER.length}`;
      const forged = (token) => ({
        method: "POST",
        headers: {
          "X-Tessan-Part": `0:0:${FILLER.length}:${call.length}`,
          ...(token === undefined ? {} : { "X-Tessan-Token": token }),
        },
        body: call + FILLER,
      });
      const cases = [
        ["no token", forged(undefined), 403],
        ["a guessed token", forged("0".repeat(32)), 403],
        ["an empty token", forged(""), 403],
        ["a GET", { method: "GET" }, 405],
        ["a PUT with a guessed token", { ...forged("guess"), method: "PUT" }, 405],
      ];
      for (const [name, options, status] of cases) {
        const answer = await app.settle(
          (url, o) =>
            fetch(url, o).then(async (response) => [response.status, await response.json()]),
          INVOKE,
          options,
        );
        assert.equal(answer.ok?.[0], status, name);
        assert.equal(typeof answer.ok[1].err, "string", name);
        assert.ok(!("ok" in answer.ok[1]), name);
        if (status === 403) assert.equal(answer.ok[1].err, REFUSED, name);
      }
      assert.deepEqual(await app.invoke("take_pending_profile"), { ok: PROFILE });
      assert.deepEqual(await app.invoke("take_pending_profile"), { ok: null });
    } finally {
      await app.quit();
    }
  });
});
