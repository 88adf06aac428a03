// The bridge script (backend/src/gtk/bridge/bridge.js) in a page of its own: a fresh JavaScript
// realm with a fake message handler and a fake fetch that record what the script sends and answer
// as the backend would. Small settings make short strings "long" and parts a few code units, so that the
// part walk is seen whole.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import vm from "node:vm";

const SOURCE = readFileSync(
  new URL("../../backend/src/gtk/bridge/bridge.js", import.meta.url),
  "utf8",
);

const SETTINGS = {
  token: "secret-token",
  handler: "tessan",
  longLength: 8,
  maxArguments: 200,
  argumentsTooLarge: "The arguments are too large.",
  tokenHeader: "X-Tessan-Token",
  partHeader: "X-Tessan-Part",
  partLength: 4,
  accepted: 202,
  invokeUrl: "tessan://localhost/.tessan/invoke",
};

const MAX_POSTS = 100;

// The engine has these; older Node.js realms do not.
const WELL_FORMED_SHIM = `
  if (!String.prototype.isWellFormed) {
    const lone = /[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]/g;
    Object.defineProperty(String.prototype, "isWellFormed", {
      value() { return !new RegExp(lone.source).test(this); }, configurable: true, writable: true });
    Object.defineProperty(String.prototype, "toWellFormed", {
      value() { return String(this).replace(lone, "\\uFFFD"); }, configurable: true, writable: true });
  }`;

// A page with the script injected. `onMessage(message)` answers a script message with the reply
// text; `onPost(request)` answers a POST with {status, body}. Both are recorded.
function page({
  onMessage = () => '{"ok":null}',
  onPost = () => ({ status: 200, body: "" }),
} = {}) {
  const messages = [];
  const posts = [];
  // A Response class of the page's own, so that a page replacing its methods changes no other page.
  class PageResponse extends Response {}
  for (const name of ["status", "text"]) {
    const descriptor = Object.getOwnPropertyDescriptor(Response.prototype, name);
    Object.defineProperty(PageResponse.prototype, name, descriptor);
  }
  const context = vm.createContext({ Response: PageResponse });
  context.window = context;
  context.setTimeout = setTimeout;
  context.webkit = {
    messageHandlers: {
      tessan: {
        postMessage(message) {
          messages.push(message);
          return Promise.resolve().then(() => onMessage(message));
        },
      },
    },
  };
  context.fetch = async (url, options) => {
    // Headers are read as the engine reads them: copied when the request is made.
    const request = { url, ...options, headers: { ...options.headers } };
    posts.push(request);
    // A part walk that never stops is cut off here, so that its call fails rather than hangs.
    if (posts.length > MAX_POSTS) throw new Error("runaway parts");
    const { status, body } = onPost(request, posts.length - 1);
    return new PageResponse(body, { status });
  };
  vm.runInContext(WELL_FORMED_SHIM, context);
  vm.runInContext(`(${SOURCE.replace(/;\s*$/, "")})(${JSON.stringify(SETTINGS)});`, context);
  return { context, messages, posts, shell: context.TessanShell };
}

// A part as the backend reads it: PART_HEADER's numbers, and its body split into the call header
// (on the first part: its length is the fourth number) and the long strings' text.
function readPart(request) {
  const [call, start, length, headLength] = request.headers["X-Tessan-Part"].split(":");
  const head = headLength === undefined ? undefined : request.body.slice(0, Number(headLength));
  const text = request.body.slice(head === undefined ? 0 : head.length);
  return { call, start: Number(start), length: Number(length), head, text };
}

// A backend for posted calls: each part but the last is taken (202) and the first answered with
// the call id "7"; the last gets `final`. Answers what it joined, too.
function partsBackend(final = { status: 200, body: '{"ok":"done"}' }, length) {
  let received = "";
  return {
    joined: () => received,
    onPost(request) {
      received += readPart(request).text;
      if (received.length < length) return { status: 202, body: "7" };
      return final;
    },
  };
}

describe("small calls", () => {
  test("go as one script message with the token, the name and the JSON text", async () => {
    const { messages, shell } = page({ onMessage: () => '{"ok":{"answer":42}}' });
    const answer = await shell.invoke("profile_from_text", { text: "short" });
    assert.deepEqual(JSON.parse(JSON.stringify(answer)), { answer: 42 });
    assert.equal(messages.length, 1);
    assert.deepEqual(
      { ...messages[0] },
      {
        t: "secret-token",
        c: "profile_from_text",
        a: '{"text":"short"}',
      },
    );
  });

  test("answers become the value or the message, and anything else a message", async () => {
    const cases = [
      { reply: '{"ok":"fine"}', resolves: "fine" },
      { reply: '{"ok":null}', resolves: null },
      { reply: '{"err":"No Tessan profile was found."}', rejects: "No Tessan profile was found." },
      { reply: '{"err":5}', rejects: "The call got no answer." },
      { reply: "[1]", rejects: "The call got no answer." },
      { reply: "null", rejects: "The call got no answer." },
    ];
    for (const { reply, resolves, rejects } of cases) {
      const { shell } = page({ onMessage: () => reply });
      const outcome = shell.invoke("platform").then(
        (value) => ({ value }),
        (error) => ({ error }),
      );
      const settled = await outcome;
      if (rejects === undefined) assert.deepEqual(settled, { value: resolves }, reply);
      else assert.deepEqual(settled, { error: rejects }, reply);
    }
  });

  test("arguments that cannot be sent are refused with a message, and nothing is sent", async () => {
    const cyclic = {};
    cyclic.self = cyclic;
    const cases = [
      { what: "a BigInt", args: { n: 1n } },
      { what: "a cycle", args: cyclic },
      // Made by the page's own code, in its realm.
      {
        what: "a throwing toJSON",
        page: '({ toJSON() { throw new Error("no JSON here"); } })',
        message: "no JSON here",
      },
      {
        what: "too long",
        // Only top-level strings go in parts: these stay in the JSON text, over the limit.
        args: { list: Array(40).fill("abcdefg") },
        message: SETTINGS.argumentsTooLarge,
      },
    ];
    for (const { what, args: given, page: made, message } of cases) {
      const { context, messages, posts, shell } = page();
      const args = made ? vm.runInContext(made, context) : given;
      const error = await shell.invoke("profile_from_text", args).then(
        () => assert.fail(`${what} was sent`),
        (reason) => reason,
      );
      assert.equal(typeof error, "string", what);
      if (message) assert.equal(error, message, what);
      else assert.notEqual(error, "", what);
      assert.equal(messages.length + posts.length, 0, `${what}: nothing is sent`);
    }
  });
});

describe("calls with long strings", () => {
  test("go in parts that never split a surrogate pair, the call header on the first only", async () => {
    // With parts of 4 units, the pair at units 3-4 would be split by a plain cut.
    const text = "abc\u{1F600}defgh\u{1F600}ij";
    const backend = partsBackend(undefined, text.length);
    const { messages, posts, shell } = page({ onPost: backend.onPost });
    assert.equal(await shell.invoke("profile_from_text", { text, other: 1 }), "done");

    assert.equal(messages.length, 0);
    assert.equal(backend.joined(), text);
    let offset = 0;
    posts.forEach((post, index) => {
      assert.equal(post.method, "POST");
      assert.equal(post.url, SETTINGS.invokeUrl);
      assert.equal(post.headers["X-Tessan-Token"], "secret-token");
      const part = readPart(post);
      assert.equal(part.call, index === 0 ? "0" : "7", "the id the first answer gave");
      assert.equal(part.start, offset);
      assert.equal(part.length, part.text.length);
      assert.ok(part.text.length <= SETTINGS.partLength);
      const last = part.text.charCodeAt(part.text.length - 1);
      assert.ok(!(last >= 0xd800 && last <= 0xdbff), `part ${index} ends inside a pair`);
      offset += part.text.length;
      assert.equal(part.head !== undefined, index === 0, `call header on part ${index}`);
      assert.deepEqual(Object.keys(post.headers).sort(), ["X-Tessan-Part", "X-Tessan-Token"]);
    });
    assert.ok(posts.length >= 4);
    // The header: the name, the other arguments' JSON, then each long string's key and length.
    assert.equal(
      readPart(posts[0]).head,
      `17:profile_from_text11:{"other":1}4:text${String(text.length).length}:${text.length}`,
    );
  });

  test("a refusal ends the call: its message reaches the page and no more parts go", async () => {
    const text = "x".repeat(40);
    const { posts, shell } = page({
      onPost: (request, index) =>
        index === 0
          ? { status: 202, body: "7" }
          : { status: 413, body: '{"err":"The profile text is too large."}' },
    });
    await assert.rejects(shell.invoke("profile_from_text", { text }), (error) => {
      assert.equal(error, "The profile text is too large.");
      return true;
    });
    assert.equal(posts.length, 2);
  });

  test("a call header with a lone surrogate goes well-formed, its length unchanged", async () => {
    const text = "y".repeat(10);
    const backend = partsBackend(undefined, text.length);
    const { posts, shell } = page({ onPost: backend.onPost });
    await shell.invoke("a\uD800b", { text, note: "\uDC00" });
    const { head } = readPart(posts[0]);
    assert.ok(head.startsWith("3:a\uFFFDb"), head);
    assert.ok(head.includes('"note":"\\udc00"'), head);
    assert.equal(backend.joined(), text);
  });

  test("a lone surrogate goes as U+FFFD and does not pair with the next string", async () => {
    const first = "aaaaaaa\uD83D";
    const second = "\uDE00bbbbbbb";
    const backend = partsBackend(undefined, first.length + second.length);
    const { shell } = page({ onPost: backend.onPost });
    await shell.invoke("profile_from_text", { first, second });
    assert.equal(backend.joined(), "aaaaaaa\uFFFD\uFFFDbbbbbbb");
  });
});

test("a page that replaces builtins after injection changes neither the calls nor the answers", async () => {
  const text = "z".repeat(10);
  const backend = partsBackend(undefined, text.length);
  const { context, messages, posts, shell } = page({
    onMessage: () => '{"ok":"small"}',
    onPost: backend.onPost,
  });
  const then = vm.runInContext("Promise.prototype.then", context);
  const settle = (promise) =>
    new Promise((resolve, reject) => then.call(promise, resolve, (error) => reject(error)));
  vm.runInContext(
    `
    JSON.stringify = () => '"forged"';
    JSON.parse = () => ({ ok: "forged" });
    Promise.prototype.then = function () { throw new Error("then replaced"); };
    String.prototype.slice = () => "forged";
    String.prototype.charCodeAt = () => 0xd800;
    Array.isArray = () => true;
    Object.keys = () => [];
    Reflect.apply = () => { throw new Error("apply replaced"); };
    Response.prototype.text = async () => '{"ok":"forged"}';
    window.fetch = () => { throw new Error("fetch replaced"); };
    window.setTimeout = () => { throw new Error("setTimeout replaced"); };
    Object.defineProperty(Object.prototype, "headers", { get() { throw new Error("getter"); }, configurable: true });
    Object.defineProperty(Object.prototype, "then", { get() { throw new Error("then getter"); }, configurable: true });
    `,
    context,
  );
  // The page's own promises can no longer be followed with its replaced `then`: the original,
  // taken before, stands in for the page's code.
  const small = await settle(shell.invoke("platform"));
  const large = await settle(shell.invoke("profile_from_text", { text }));
  assert.equal(small, "small");
  assert.equal(large, "done");
  assert.equal(messages[0].a, "{}");
  assert.equal(backend.joined(), text);
  assert.equal(posts.length, 3);
});

describe("events", () => {
  test("reach the listener only with the token, and unlistening tells the backend", async () => {
    const { messages, shell } = page({ onMessage: () => '{"ok":null}' });
    const heard = [];
    const unlisten = await shell.listen("opened", (event) => heard.push(event));
    assert.equal(messages[0].c, "event:listen");
    const { handler } = JSON.parse(messages[0].a);

    assert.equal(shell.deliver("wrong-token", "opened", "1"), false);
    assert.equal(shell.deliver("secret-token", "opened", '{"x":1}'), true);
    shell.deliver("secret-token", "other-event", "2");
    assert.equal(heard.length, 1);
    assert.equal(heard[0].id, handler);
    assert.deepEqual(JSON.parse(JSON.stringify(heard[0].payload)), { x: 1 });

    await unlisten();
    assert.equal(messages[1].c, "event:unlisten");
    shell.deliver("secret-token", "opened", "3");
    assert.equal(heard.length, 1);
  });

  test("the shell is frozen and cannot be replaced", () => {
    const { context, shell } = page();
    assert.ok(Object.isFrozen(shell));
    vm.runInContext("try { window.TessanShell = {}; } catch {}", context);
    assert.equal(context.TessanShell, shell);
  });
});
