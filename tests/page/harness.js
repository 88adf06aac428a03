/*
 * Shared harness for the page tests: loads page/index.html in jsdom, runs
 * the three page scripts in order as the web view would, with a fake
 * TessanShell in front of a fake native service and a fake clock standing
 * in for the page's timers.
 */
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { JSDOM, VirtualConsole } = require("jsdom");

const PAGE_DIR = path.join(__dirname, "..", "..", "page");
const SCRIPTS = ["i18n.js", "logic.js", "main.js"];
const TUNNEL_MESSAGE = "the tunnel runs only on Android and macOS";
const LISTEN_REFUSED = "Command event:listen not allowed by ACL";

function readPage(name) {
  return fs.readFileSync(path.join(PAGE_DIR, name), "utf8");
}

// Runs one of the pure page scripts (i18n.js, logic.js) on its own and
// returns what it published, made in this realm so deep comparisons work.
function loadLibrary(name) {
  const window = {};
  new Function("window", readPage(name))(window);
  return window;
}

// Lets every queued promise callback and answer run.
async function flush() {
  for (let i = 0; i < 30; i++) await new Promise((r) => setImmediate(r));
}

// Timers of the page run only when a test moves the clock on; promise work
// in between is flushed, so a chain of answers lands before the next timer.
class FakeClock {
  constructor(start = 1700000000000) {
    this.now = start;
    this.timers = new Map();
    this.nextId = 1;
  }

  install(window) {
    window.setTimeout = (fn, ms, ...args) => this.add(fn, ms, args, false);
    window.setInterval = (fn, ms, ...args) => this.add(fn, ms, args, true);
    window.clearTimeout = (id) => this.timers.delete(id);
    window.clearInterval = (id) => this.timers.delete(id);
    window.Date.now = () => this.now;
  }

  add(fn, ms, args, repeat) {
    const delay = Math.max(0, Number(ms) || 0);
    const id = this.nextId++;
    this.timers.set(id, {
      fn,
      args,
      at: this.now + delay,
      every: repeat ? Math.max(1, delay) : 0,
    });
    return id;
  }

  pending() {
    return [...this.timers.values()];
  }

  async advance(ms) {
    const end = this.now + ms;
    for (;;) {
      await flush();
      let nextId = null;
      for (const [id, timer] of this.timers) {
        if (timer.at > end) continue;
        if (nextId === null || timer.at < this.timers.get(nextId).at) {
          nextId = id;
        }
      }
      if (nextId === null) break;
      const timer = this.timers.get(nextId);
      this.now = timer.at;
      if (timer.every) timer.at += timer.every;
      else this.timers.delete(nextId);
      timer.fn(...timer.args);
    }
    this.now = end;
    await flush();
  }
}

function copy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A native service as the service contract describes it. On "other" every
// call fails as on the desktop build; "android" and "macos" keep a list of
// saved connections unless keepsList is false.
function createService(platform, options = {}) {
  const service = {
    platform,
    keepsList: true,
    status: "disconnected",
    running: false,
    pending: false,
    profiles: [],
    selected: "",
    snapshot: {},
    retired: false,
    denied: false,
    log: { sessions: [] },
    helper: {
      installed: true,
      reachable: true,
      installedVersion: "1",
      bundledVersion: "1",
      update: false,
      settings: { killSwitch: true, allowLan: false },
    },
    ...copy(options),
  };

  function selectedProfile() {
    return service.profiles.find((p) => p.id === service.selected);
  }

  function exit() {
    const profile = selectedProfile();
    return profile ? profile.address : "";
  }

  let counter = 0;
  const methods = {
    state: () => ({
      status: service.status,
      running: service.running,
      hasProfile: service.profiles.length > 0,
      hasPendingEnrollment: service.pending,
      exitAddress: exit(),
      ...service.snapshot,
    }),
    connect: () => {
      if (service.denied) return { denied: true };
      service.running = true;
      service.status = "connected";
      return null;
    },
    disconnect: () => {
      service.running = false;
      service.status = "disconnected";
      return null;
    },
    listProfiles: () => {
      if (!service.keepsList) return {};
      return { profiles: copy(service.profiles), selected: service.selected };
    },
    hasSetup: () => ({
      hasProfile: service.profiles.length > 0,
      hasPendingEnrollment: service.pending,
      exitAddress: exit(),
    }),
    selectProfile: ({ id }) => {
      service.selected = id;
      return null;
    },
    renameProfile: ({ id, name }) => {
      const profile = service.profiles.find((p) => p.id === id);
      profile.customName = name !== "";
      profile.name = name === "" ? profile.address : name;
      return null;
    },
    removeProfile: ({ id }) => {
      service.profiles = service.profiles.filter((p) => p.id !== id);
      if (!selectedProfile()) {
        service.selected = service.profiles[0] ? service.profiles[0].id : "";
      }
      return null;
    },
    saveProfile: () => {
      counter += 1;
      const id = "new-" + counter;
      if (!service.keepsList) service.profiles = [];
      service.profiles.push({ id, name: "", address: "", customName: false });
      service.selected = id;
      service.pending = false;
      return null;
    },
    forgetSetup: (args) => {
      if (args && args.all) {
        service.profiles = [];
        service.selected = "";
      }
      service.pending = false;
      return null;
    },
    retiredLinkNotice: () => ({ retired: service.retired }),
    beginEnrollment: ({ signer }) => {
      service.pending = true;
      return { request: "request for " + (signer || "the pending key") };
    },
    helperStatus: () => copy(service.helper),
    setSettings: (args) => {
      Object.assign(service.helper.settings, args);
      return null;
    },
    installHelper: () => {
      Object.assign(service.helper, { installed: true, reachable: true });
      return null;
    },
    removeHelper: () => {
      Object.assign(service.helper, { installed: false, reachable: false });
      return null;
    },
    connectionLog: () => copy(service.log),
  };

  service.call = (method, args) => {
    if (platform !== "android" && platform !== "macos") throw TUNNEL_MESSAGE;
    if (!methods[method]) return null;
    return methods[method](args || {});
  };
  return service;
}

// The shell bridge. Answers come from the command table of the desktop
// build and the fake service; a test can replace one answer (`on`) or hold
// the next call of a command or native method until it settles it (`hold`).
function createShell(platform, service, options = {}) {
  const calls = [];
  const handlers = new Map();
  const holds = new Map();
  const listeners = new Map();
  const commands = {
    platform: () => platform,
    app_version: () => "0.1.0 (build 61247066)",
    service_config: () => ({ updateConfigured: false }),
    take_pending_profile: () => null,
    check_update: () => ({ configured: false }),
    open_external: () => {
      throw "No update is offered.";
    },
    profile_from_clipboard: () => {
      throw "Use Scan QR code on this device.";
    },
    // A stand-in for recognition: a text that is one JSON object is the
    // profile; anything else holds none.
    profile_from_text: ({ text }) => {
      if (/^\{[^]*\}$/.test(text)) return text;
      throw "No Tessan profile was found.";
    },
    native: (args) => service.call(args.method, args.args),
    ...options.commands,
  };

  function answer(name, command, args) {
    if (handlers.has(name)) return handlers.get(name)(args && args.args, args);
    // Shell-plugin operations: this build's page holds no permission.
    if (command.includes(":")) throw "Command " + command + " not allowed by ACL";
    if (!commands[command]) throw "Command " + command + " not found";
    return commands[command](args);
  }

  const shell = {
    calls,
    // Replaces the answer of a command or native method; the handler gets
    // the native arguments (or the command's arguments) and returns the
    // answer or throws the rejection text.
    on(name, handler) {
      handlers.set(name, handler);
      return shell;
    },
    off(name) {
      handlers.delete(name);
      return shell;
    },
    // The next call of `name` waits until the test settles it.
    hold(name) {
      const gate = {};
      gate.called = new Promise((resolve) => (gate.markCalled = resolve));
      if (!holds.has(name)) holds.set(name, []);
      holds.get(name).push(gate);
      return gate;
    },
    // Native calls of a method, or calls of a command, in order.
    callsOf(name) {
      return calls
        .filter((c) => (c.command === "native" ? c.args.method === name : c.command === name))
        .map((c) => (c.command === "native" ? c.args.args : c.args));
    },
    invoke(command, args) {
      calls.push({ command, args: copy(args) });
      const name = command === "native" && args ? args.method : command;
      const queue = holds.get(name);
      if (queue && queue.length) {
        const gate = queue.shift();
        return new Promise((resolve, reject) => {
          gate.resolve = resolve;
          gate.reject = reject;
          gate.pass = () => {
            try {
              resolve(answer(name, command, args));
            } catch (err) {
              reject(err);
            }
          };
          gate.markCalled(copy(args));
        });
      }
      try {
        return Promise.resolve(answer(name, command, args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    // Refused as on the desktop build unless the test opens the page with
    // `events: true`; then `emit` delivers an event to the page's listeners.
    listen(event, handler) {
      if (!options.events) return Promise.reject(LISTEN_REFUSED);
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve(() => {});
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) || []) {
        handler({ event, payload });
      }
    },
  };
  return shell;
}

function installStorage(window, storage, stored) {
  if (storage === "throws") {
    Object.defineProperty(window, "localStorage", {
      configurable: true,
      get() {
        throw new window.DOMException("storage refused", "SecurityError");
      },
    });
    return;
  }
  for (const [key, value] of Object.entries(stored)) {
    window.localStorage.setItem(key, value);
  }
}

// jsdom 26 (the last release for Node.js 18) lacks some of what the web view
// has and the page uses: TextDecoder and TextEncoder (given as Node's own,
// which are the same standard), Blob.arrayBuffer() and Blob.text() (read
// through jsdom's FileReader: the bytes as they are; the text as UTF-8, a
// leading BOM dropped).
function addMissingWebApis(window) {
  if (!window.TextDecoder) window.TextDecoder = TextDecoder;
  if (!window.TextEncoder) window.TextEncoder = TextEncoder;
  // A frame every 16 ms of the page's clock.
  if (!window.requestAnimationFrame) {
    window.requestAnimationFrame = (callback) =>
      window.setTimeout(() => callback(window.performance.now()), 16);
  }
  const blob = window.Blob.prototype;
  if (blob.arrayBuffer && blob.text) return;
  function bytesOf(file) {
    return new window.Promise((resolve, reject) => {
      const reader = new window.FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(file);
    });
  }
  blob.arrayBuffer = function arrayBuffer() {
    return bytesOf(this);
  };
  blob.text = function text() {
    return bytesOf(this).then((bytes) => new TextDecoder("utf-8").decode(bytes));
  };
}

// The style an element gets from the page's sheets, as the web view resolves
// it: user-agent rules, then the page's rules by importance, specificity and
// order, then the element's own style attribute. jsdom 26's getComputedStyle
// applies rules in sheet order alone, so `#id` loses to a later `.class` and
// `!important` does not win. Media blocks apply as on a light screen (only
// those that name "screen"). Display, opacity, cursor and visibility with no
// declared value inherit (cursor, visibility) or take their initial value.
const INHERITED = new Set(["cursor", "visibility"]);
const INITIAL = { display: "inline", opacity: "1", cursor: "auto", visibility: "visible" };
let userAgentRules = null;

// [ids, classes/attributes/pseudo-classes, types/pseudo-elements] of one
// complex selector; :not(), :is() and :has() count their most specific
// argument, :where() nothing.
function specificity(selector) {
  const total = [0, 0, 0];
  const add = (counts) => counts.forEach((n, i) => (total[i] += n));
  let rest = selector.replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, "");
  rest = rest.replace(/:(not|is|has|where)\(([^()]*)\)/g, (_, name, args) => {
    if (name !== "where") {
      const each = args.split(",").map(specificity);
      add(each.reduce((a, b) => (compare(a, b) >= 0 ? a : b)));
    }
    return "";
  });
  add([
    (rest.match(/#[\w-]+/g) || []).length,
    (rest.match(/\.[\w-]+|\[[^\]]*\]|(?<!:):[\w-]+/g) || []).length,
    (rest.match(/::[\w-]+|(?:^|[\s>+~])[a-zA-Z][\w-]*/g) || []).length,
  ]);
  return total;
}

function compare(a, b) {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] - b[i];
  return 0;
}

function matchesSelector(element, selector) {
  try {
    return element.matches(selector);
  } catch {
    return false; // pseudo-elements and selectors the engine cannot read
  }
}

// Every declaration of `rules` that applies to `element`, with its rank.
function declarationsFor(element, rules, origin, found) {
  for (const rule of Array.from(rules)) {
    if (rule.media) {
      if (Array.from(rule.media).includes("screen")) {
        declarationsFor(element, rule.cssRules, origin, found);
      }
      continue;
    }
    if (!rule.selectorText || !rule.style) continue;
    const matching = rule.selectorText
      .split(/,(?![^(]*\))/)
      .map((s) => s.trim())
      .filter((s) => matchesSelector(element, s));
    if (!matching.length) continue;
    const weight = matching.map(specificity).reduce((a, b) => (compare(a, b) >= 0 ? a : b));
    for (let i = 0; i < rule.style.length; i++) {
      const name = rule.style[i];
      found.push({
        name,
        value: rule.style.getPropertyValue(name),
        rank: [rankOf(origin, rule.style.getPropertyPriority(name)), ...weight, found.length],
      });
    }
  }
}

// Normal user-agent < normal page < normal inline < important page <
// important user-agent < important inline.
function rankOf(origin, priority) {
  const important = priority === "important";
  if (origin === "agent") return important ? 4 : 0;
  if (origin === "inline") return important ? 5 : 2;
  return important ? 3 : 1;
}

function computedStyle(element) {
  const window = element.ownerDocument.defaultView;
  if (!userAgentRules) {
    const sheet = require("jsdom/lib/jsdom/browser/default-stylesheet.js");
    userAgentRules = new JSDOM(`<style>${sheet}</style>`).window.document.styleSheets[0].cssRules;
  }
  const found = [];
  declarationsFor(element, userAgentRules, "agent", found);
  for (const sheet of Array.from(window.document.styleSheets)) {
    declarationsFor(element, sheet.cssRules, "page", found);
  }
  const inline = element.style;
  for (let i = 0; i < inline.length; i++) {
    const name = inline[i];
    const priority = inline.getPropertyPriority(name);
    found.push({
      name,
      value: inline.getPropertyValue(name),
      rank: [rankOf("inline", priority), 0, 0, 0, found.length],
    });
  }
  found.sort((a, b) => compare(a.rank, b.rank));
  const style = window.document.createElement("div").style;
  for (const { name, value } of found) style.setProperty(name, value);
  for (const name of Object.keys(INITIAL)) {
    if (style.getPropertyValue(name) !== "") continue;
    const parent = element.parentElement;
    const inherited = INHERITED.has(name) && parent;
    style.setProperty(
      name,
      inherited ? computedStyle(parent).getPropertyValue(name) : INITIAL[name],
    );
  }
  return style;
}

/**
 * Opens the page. Options: platform ("android", "macos", "other"),
 * language (the web view's reported language, null for none), stored
 * (local storage entries), storage ("throws" for a refusing storage),
 * service (fake service fields), commands (command answers to replace),
 * beforeStart(shell, service) to set answers or holds before the scripts
 * run, styles (true to apply style.css for computed-style checks) and
 * events (true to let the page subscribe to shell events).
 */
async function openPage(options = {}) {
  const platform = options.platform || "other";
  const service = createService(platform, options.service);
  const shell = createShell(platform, service, options);
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on("jsdomError", (err) => errors.push(err));
  const dom = new JSDOM(readPage("index.html"), {
    url: "https://tessan.localhost/index.html",
    runScripts: "outside-only",
    virtualConsole,
  });
  const { window } = dom;
  addMissingWebApis(window);
  const clock = new FakeClock();
  clock.install(window);
  const language = "language" in options ? options.language : "en-US";
  Object.defineProperty(window.navigator, "language", {
    configurable: true,
    get: () => language,
  });
  installStorage(window, options.storage, options.stored || {});
  if (options.styles) {
    const style = window.document.createElement("style");
    style.textContent = readPage("style.css");
    window.document.head.append(style);
  }
  window.TessanShell = shell;
  if (options.beforeStart) options.beforeStart(shell, service);

  const context = dom.getInternalVMContext();
  for (const name of SCRIPTS) {
    new vm.Script(readPage(name), { filename: name }).runInContext(context);
  }
  await flush();

  const document = window.document;
  const page = {
    window,
    document,
    shell,
    service,
    clock,
    errors,
    $: (id) => document.getElementById(id),
    text: (id) => document.getElementById(id).textContent,
    message: () => document.getElementById("message").textContent,
    // A name the page scripts declare at top level: shared by the page's
    // classic scripts, but no property of window.
    global: (name) => window.eval(name),
    async settle() {
      await flush();
      if (errors.length) throw errors[0];
    },
    async advance(ms) {
      await clock.advance(ms);
      if (errors.length) throw errors[0];
    },
    async click(target) {
      const element = typeof target === "string" ? document.getElementById(target) : target;
      element.click();
      await page.settle();
    },
    async choose(selectId, value) {
      const select = document.getElementById(selectId);
      select.value = value;
      select.dispatchEvent(new window.Event("change", { bubbles: true }));
      await page.settle();
    },
    async key(element, key) {
      element.dispatchEvent(new window.KeyboardEvent("keydown", { key, bubbles: true }));
      await page.settle();
    },
    // Draws a snapshot the way a status poll would.
    async poll() {
      await page.advance(1000);
    },
    rows: () => [...document.querySelectorAll("#profile-list > li")],
    // Delivers a choice to a hidden file input as the chooser would: a
    // file made of `content` (text or bytes), or no file when name is null.
    // The input's value clears its files, as in the web view.
    async pickFile(inputId, name, content = "") {
      const input = document.getElementById(inputId);
      let files = name === null ? [] : [new window.File([content], name)];
      Object.defineProperty(input, "files", {
        configurable: true,
        get: () => files,
      });
      Object.defineProperty(input, "value", {
        configurable: true,
        get: () => (files.length ? "C:\\fakepath\\" + files[0].name : ""),
        set: (value) => {
          if (value === "") files = [];
        },
      });
      input.dispatchEvent(new window.Event("change", { bubbles: true }));
      await page.settle();
      return input;
    },
    // Counts the page's clicks on an element (a hidden input's chooser).
    countClicks(id) {
      const counter = { count: 0 };
      document.getElementById(id).addEventListener("click", () => (counter.count += 1));
      return counter;
    },
  };
  await page.settle();
  return page;
}

module.exports = {
  openPage,
  createService,
  createShell,
  FakeClock,
  flush,
  readPage,
  loadLibrary,
  computedStyle,
  TUNNEL_MESSAGE,
  LISTEN_REFUSED,
};
