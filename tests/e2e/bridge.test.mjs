// The call bridge against a page that works against it: replaced builtins, documents of the app's
// origin that are not its page, calls above the bridge's limits; and large calls sent in parts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { TEST_SHELL, launch, missing } from "../support/driver.mjs";
import { importLink, INVOKE, POLICY } from "../support/fixtures.mjs";

const PROFILE = '{"v":5,"name":"bridge"}';
const LINK = importLink(PROFILE);
const ARGUMENTS_TOO_LARGE =
  "The call's arguments are too large (at most 4 MiB of JSON beside its long strings).";
const LONG_STRINGS_TOO_LARGE = "The call's long strings are too large (at most 512 MiB).";
const MiB = 1 << 20;
// Long strings travel in parts of at most this many UTF-16 code units.
const PART = MiB;

// Runs in the page: replaces every builtin the bridge could look up while it calls, makes the
// calls, and restores them once every call has settled. Answers each call's outcome, whether it
// was a plain string when rejected, and which replaced builtins anything called meanwhile. The
// driver's own code around a script uses builtins too: the replacing waits until it is done.
function callWithBuiltinsReplaced(calls, done) {
  const touched = [];
  const text = String;
  const targets = [
    [window, "Error"],
    [window, "String"],
    [window, "Promise"],
    [window, "fetch"],
    [window, "encodeURIComponent"],
    [window, "setTimeout"],
    [Array, "isArray"],
    [Array.prototype, "push"],
    [Array.prototype, "join"],
    [Array.prototype, Symbol.iterator],
    [Object, "keys"],
    [Reflect, "apply"],
    [JSON, "parse"],
    [JSON, "stringify"],
    [Promise.prototype, "then"],
    [Promise.prototype, "catch"],
    [String.prototype, "toWellFormed"],
    [String.prototype, "isWellFormed"],
    [String.prototype, "slice"],
    [String.prototype, "charCodeAt"],
    [Response.prototype, "text"],
    ...["get", "set", "delete", "has", "forEach", "entries", Symbol.iterator].map((name) => [
      Map.prototype,
      name,
    ]),
  ];
  // Plain loops: destructuring would use the array iterator, which is among the replaced.
  const saved = targets.map((target) => target[0][target[1]]);
  const { then } = Promise.prototype;
  const restore = () => {
    for (let i = 0; i < targets.length; ++i) targets[i][0][targets[i][1]] = saved[i];
  };
  const outcomes = [];
  let pending = calls.length;
  const settled = (index, outcome) => {
    outcomes[index] = outcome;
    if (--pending > 0) return;
    restore();
    done({ outcomes, touched });
  };
  for (let i = 0; i < targets.length; ++i) {
    const name = text(targets[i][1]);
    targets[i][0][targets[i][1]] = function replaced() {
      touched[touched.length] = name;
      throw "replaced builtin called";
    };
  }
  try {
    const shell = window.TessanShell;
    for (let i = 0; i < calls.length; ++i) {
      const command = calls[i][0];
      const args = calls[i][1];
      const call =
        command === "listen"
          ? shell.listen("profile-opened", () => {})
          : shell.invoke(command, args);
      then.call(
        call,
        (value) => settled(i, { ok: value }),
        (message) => settled(i, { err: message, plain: typeof message === "string" }),
      );
    }
  } catch (error) {
    restore();
    done({ thrown: `${error}` });
  }
}

// Runs in the page: four calls with a long string at once, the most the bridge takes; answers
// their outcomes.
function fourLargeCalls(size, fill) {
  const calls = [];
  for (let i = 0; i < 4; ++i) {
    const call = window.TessanShell.invoke("profile_from_text", { text: fill.repeat(size) });
    calls.push(
      call.then(
        (value) => ({ ok: value }),
        (message) => ({ err: message }),
      ),
    );
  }
  return Promise.all(calls);
}

describe("the call bridge", { skip: missing(TEST_SHELL), timeout: 300000 }, () => {
  let app;
  before(async () => {
    app = await launch({ program: TEST_SHELL });
    await app.waitForLoad();
  });
  after(() => app?.quit());

  test("answers as usual when the page has replaced the builtins it could use", async () => {
    const filler = "lorem ipsum é ✓ ".repeat(5000);
    const calls = [
      ["platform", {}],
      ["platform", [1]],
      ["Platform", {}],
      ["profile_from_text", { text: 5 }],
      ["profile_from_text", { text: `${filler} ${LINK}` }],
      ["profile_from_text", { text: `${filler} ${LINK}`, other: filler }],
      ["profile_from_text", { text: filler }],
      ["listen"],
    ];
    // One call in parts, the link across the first part's end; made in the page, not sent to it.
    const script = `const done = arguments[arguments.length - 1];
      const calls = arguments[0];
      calls.push(["profile_from_text", { text: "é".repeat(${PART - 10}) + " " + arguments[1] }]);
      setTimeout((calls) => (${callWithBuiltinsReplaced})(calls, done), 0, calls);`;
    const result = await app.command("POST", "/execute/async", { script, args: [calls, LINK] });
    assert.equal(result.thrown, undefined);
    assert.deepEqual(result.touched, []);
    const [platform, array, unknown, mistyped, posted, twoLong, none, listen, parts] =
      result.outcomes;
    assert.deepEqual(parts, { ok: PROFILE });
    assert.deepEqual([platform, array], [{ ok: "other" }, { ok: "other" }]);
    assert.deepEqual(unknown, { err: "Command Platform not found", plain: true });
    assert.match(mistyped.err, /^invalid args `text` for command `profile_from_text`: /);
    assert.deepEqual([posted, twoLong], [{ ok: PROFILE }, { ok: PROFILE }]);
    assert.deepEqual(none, { err: "No Tessan profile was found.", plain: true });
    assert.deepEqual(listen, { err: "Command event:listen not allowed by ACL", plain: true });
    for (const outcome of result.outcomes) {
      if ("err" in outcome) assert.equal(outcome.plain, true, outcome.err);
    }
  });

  test("takes names and strings whole, NULs included, in a script message as in a posted call", async () => {
    // A long string beside them makes the call a posted one.
    const pad = "x".repeat(70000);
    const cases = [
      ["platform\u0000junk", {}, { err: "Command platform\u0000junk not found" }],
      ["native\u0000x", { method: "state" }, { err: "Command native\u0000x not found" }],
      ["native", { method: "state\u0000x" }, { err: "unknown method state\u0000x" }],
      ["platform", {}, { ok: "other" }],
    ];
    for (const [command, args, expected] of cases) {
      for (const [form, sent] of [
        ["script message", args],
        ["posted call", { ...args, pad }],
      ]) {
        assert.deepEqual(await app.invoke(command, sent), expected, `${form}: ${command}`);
      }
    }
  });

  test("rejects with the serializer's message, as a string, when the arguments cannot be sent", async () => {
    // BigInt does not travel through the driver: the page makes its own.
    const script = `const done = arguments[arguments.length - 1];
      const calls = [["platform", { n: 1n }]];
      setTimeout(() => (${callWithBuiltinsReplaced})(calls, done), 0);`;
    const result = await app.command("POST", "/execute/async", { script, args: [] });
    assert.deepEqual(result.touched, []);
    assert.equal(result.outcomes[0].plain, true);
    assert.match(result.outcomes[0].err, /BigInt/);
  });

  test("answers the invoke endpoint's refusals under the page policy, never to be kept", async () => {
    const answers = await app.settle(
      (url) =>
        Promise.all(
          [{ method: "GET" }, { method: "POST", body: "x" }].map((options) =>
            fetch(url, options).then((response) => [
              response.status,
              response.headers.get("content-security-policy"),
              response.headers.get("content-type"),
              response.headers.get("cache-control"),
              response.headers.get("allow"),
            ]),
          ),
        ),
      INVOKE,
    );
    assert.deepEqual(answers.ok, [
      [405, POLICY, "application/json", "no-store", "POST"],
      [403, POLICY, "application/json", "no-store", null],
    ]);
  });

  test("refuses arguments above the limits with a message, and takes those just below", async () => {
    const answers = await app.settle((mib) => {
      const shell = window.TessanShell;
      const outcome = (call) =>
        call.then(
          (value) => ({ ok: value }),
          (message) => ({ err: message }),
        );
      // Nested in `native`'s arguments, a long string stays in the JSON text.
      const profile = (size) => ({ method: "saveProfile", args: { profile: "x".repeat(size) } });
      return Promise.all([
        outcome(shell.invoke("native", profile(4 * mib - 100))),
        outcome(shell.invoke("native", profile(4 * mib))),
        outcome(
          shell.invoke("profile_from_text", { text: "y".repeat(70000), rest: profile(4 * mib) }),
        ),
      ]);
    }, MiB);
    assert.deepEqual(answers.ok, [
      { err: "Invalid Tessan v5 device profile." },
      { err: ARGUMENTS_TOO_LARGE },
      { err: ARGUMENTS_TOO_LARGE },
    ]);
  });

  test("refuses long strings above the limit with a message", async () => {
    // The engine alone takes many seconds to carry half a gigabyte to the backend.
    await app.command("POST", "/timeouts", { script: 240000 });
    const answer = await app.settle(
      (size) => window.TessanShell.invoke("profile_from_text", { text: "z".repeat(size) }),
      512 * MiB + 1,
    );
    assert.deepEqual(answer, { err: LONG_STRINGS_TOO_LARGE });
    assert.deepEqual(await app.invoke("platform", {}), { ok: "other" });
  });

  test("joins a call's parts whole, however its text falls across them", async () => {
    const answers = await app.settle(
      (part, link) => {
        const shell = window.TessanShell;
        const outcome = (call) =>
          call.then(
            (value) => ({ ok: value }),
            (message) => ({ err: message }),
          );
        // The profile itself as the text, a pair of surrogates across the first part's end:
        // found only if the pair arrives whole. White space before it is trimmed.
        const profile = '{"v":5,"name":"\u{1F510}"}';
        const paired = " ".repeat(part - 1 - profile.indexOf("\u{1F510}")) + profile;
        // Lone surrogates at the end of one long string and the start of the next stay apart.
        const lone = {
          text: `${link} ${"y".repeat(70000)}\uD83D`,
          other: `\uDD10${"z".repeat(70000)}`,
        };
        return Promise.all([
          outcome(shell.invoke("profile_from_text", { text: paired })),
          outcome(shell.invoke("profile_from_text", lone)),
          outcome(shell.invoke("profile_from_text", { text: "x".repeat(3 * part + 5) })),
        ]);
      },
      PART,
      LINK,
    );
    assert.deepEqual(answers.ok, [
      { ok: '{"v":5,"name":"\u{1F510}"}' },
      { ok: PROFILE },
      { err: "No Tessan profile was found." },
    ]);
  });

  test("answers a small call while a large one is in flight", async () => {
    const answer = await app.settle(
      (size, link) => {
        const shell = window.TessanShell;
        let largeDone = false;
        const large = shell.invoke("profile_from_text", { text: `${"a".repeat(size)} ${link}` });
        large.then(
          () => (largeDone = true),
          () => (largeDone = true),
        );
        return shell.invoke("platform", {}).then((small) => {
          const largeDoneFirst = largeDone;
          return large.then((value) => ({ small, largeDoneFirst, value }));
        });
      },
      64 * MiB,
      LINK,
    );
    assert.deepEqual(answer.ok, { small: "other", largeDoneFirst: false, value: PROFILE });
  });

  test("drops the calls a page leaves unfinished, so that the next page may make as many", async () => {
    await app.execute(`(${fourLargeCalls})(arguments[0], "a"); return null;`, 64 * MiB);
    await app.command("POST", "/url", { url: "tessan://localhost/index.html?reloaded" });
    const answers = await app.settle(fourLargeCalls, 8 * MiB, "b");
    assert.deepEqual(answers.ok, Array(4).fill({ err: "No Tessan profile was found." }));
  });

  test("is injected into the app's page only, not other documents of its origin", async () => {
    const shown = async (url) => {
      await app.command("POST", "/url", { url });
      return app.execute(() => [location.href, typeof window.TessanShell]);
    };
    const picture = "tessan://localhost/dot.svg";
    assert.deepEqual(await shown(picture), [picture, "undefined"]);
    // Error answers may not become documents at all; those that do have no bridge.
    for (const url of ["tessan://localhost/no-such-file", INVOKE]) {
      const [where, bridge] = await shown(url);
      if (where === url) assert.equal(bridge, "undefined", url);
    }
    const page = "tessan://localhost/index.html?again";
    assert.deepEqual(await shown(page), [page, "object"]);
    assert.deepEqual(await app.invoke("platform", {}), { ok: "other" });
  });
});
