// Drives the Tessan program in its real web view: a private display, one WebKitWebDriver per
// launch, and the W3C WebDriver HTTP API through the global fetch. Only the programs built for the
// tests (tessan-e2e, tessan-test-shell) let a driver in; the shipped tessan refuses it.
//
// TESSAN_E2E_DISPLAY picks the display for the whole test process:
//   xvfb         a private Xvfb without a window manager (the default)
//   xvfb-scale2  the same with GDK_SCALE=2, two device pixels to a logical one
//   wayland      a private headless weston, where the window draws its own title bar
//
//   import { launch, missing, PROGRAM } from './driver.mjs';
//   const app = await launch({ args: ['tessan5://import/...'] });
//   await app.waitFor(() => document.readyState === 'complete');
//   const answer = await app.invoke('platform');          // { ok: 'other' } or { err: '...' }
//   await app.click('#save');                              // a script click
//   const text = await app.text('#message');
//   await app.quit();
//
// Scripts given as functions are sent as their source and run in the page; their arguments and
// results travel as JSON.
import { spawn } from "node:child_process";
import {
  constants,
  accessSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const ROOT = resolve(dirname(new URL(import.meta.url).pathname), "../..");

// The shipped program as built for these tests (it alone lets a driver in), and the same shell
// serving the tests' own pages (built beside it).
export const PROGRAM = resolve(ROOT, process.env.TESSAN_PROGRAM ?? "build/release/tessan-e2e");
export const TEST_SHELL = resolve(
  ROOT,
  process.env.TESSAN_TEST_SHELL ?? join(dirname(PROGRAM), "tessan-test-shell"),
);

// Where the tests keep what a person should look at afterwards (screenshots).
export const ARTIFACTS = resolve(
  ROOT,
  process.env.TESSAN_E2E_ARTIFACTS ?? join(dirname(PROGRAM), "e2e-artifacts"),
);

const DRIVER = "WebKitWebDriver";
// How long ending a session may take before the driver is ended instead.
const QUIT_TIMEOUT = 10000;
const XVFB = "Xvfb";
const WESTON = "weston";
const SCREENSHOOTER = "weston-screenshooter";

export const DISPLAYS = ["xvfb", "xvfb-scale2", "wayland"];
export const DISPLAY_KIND = process.env.TESSAN_E2E_DISPLAY || "xvfb";
if (!DISPLAYS.includes(DISPLAY_KIND)) {
  throw new Error(`TESSAN_E2E_DISPLAY=${DISPLAY_KIND}: expected one of ${DISPLAYS.join(", ")}`);
}
// Room for the window at its start size in device pixels, whatever the scale.
const SCREEN = DISPLAY_KIND === "xvfb-scale2" ? [2560, 2048] : [1280, 1024];

function onPath(name) {
  return (process.env.PATH ?? "").split(delimiter).some((dir) => {
    try {
      accessSync(join(dir, name), constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// The one wait of the end-to-end tests: polls `check` (which may be async) every `interval` ms
// until it answers a truthy value, and answers that value; throws `message`, or "timed out
// waiting for `what`", once `timeout` ms have passed. Generous by default: the machine running the
// tests may be busy.
export async function until(
  check,
  { timeout = 60000, interval = 50, what = "a condition", message } = {},
) {
  for (const end = Date.now() + timeout; ; ) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(message ?? `timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// Waits until the window holds still: no animation runs in the page, and two captures in a row
// (`capture` answers { image } from the screen, or nothing where the screen is not read) are alike;
// answers the last capture (or nothing). A capture taken as soon as the page says it is ready may
// still show the frame before.
export async function stillWindow(app, capture, { timeout = 30000 } = {}) {
  let last;
  const still = async () => {
    const moving = await app.execute(() =>
      document.getAnimations().some((animation) => animation.playState === "running"),
    );
    if (moving) return false;
    const shot = await capture();
    if (!shot) return { shot };
    const same = last && Buffer.compare(last.image.pixels, shot.image.pixels) === 0;
    last = shot;
    return same && { shot };
  };
  const found = await until(still, {
    timeout,
    interval: 100,
    message: "the window does not hold still",
  });
  return found.shot;
}

// What this build's page shows once its start sequence has run: every tunnel request fails so.
export const TUNNEL = "the tunnel runs only on Android and macOS";

// Waits until the shipped page has loaded, applied its language and drawn its first outcome (the
// tunnel message), which is when it shows what a user first sees.
export async function started(app, { timeout = 60000 } = {}) {
  await app.waitForLoad();
  await app.waitFor(
    (tunnel) =>
      document.documentElement.hasAttribute("data-ready") &&
      document.getElementById("message").textContent === tunnel,
    { timeout, message: "the page's start sequence did not finish" },
    TUNNEL,
  );
  return app;
}

// Why the end-to-end tests cannot run here, or undefined when they can. Use as `{ skip }`.
export function missing(program = PROGRAM) {
  try {
    accessSync(program, constants.X_OK);
  } catch {
    return `no program at ${program} (build it, or set TESSAN_PROGRAM and TESSAN_TEST_SHELL)`;
  }
  if (!onPath(DRIVER)) return `${DRIVER} is not installed (Debian package webkit2gtk-driver)`;
  if (DISPLAY_KIND === "wayland") {
    if (!onPath(WESTON)) return `${WESTON} is not installed (Debian package weston)`;
  } else if (!onPath(XVFB)) {
    return `${XVFB} is not installed (Debian package xvfb)`;
  }
  return undefined;
}

// One Xvfb per test process, started on first use and stopped when the process ends; answers its
// display name.
let display;
export async function ensureDisplay() {
  if (display) return display;
  const server = spawn(
    XVFB,
    // -noreset: by default the server resets when its last client leaves, and a program starting
    // in that moment cannot open the display (as when one test's program ends and the next starts).
    [
      "-displayfd",
      "3",
      "-screen",
      "0",
      `${SCREEN[0]}x${SCREEN[1]}x24`,
      "-nolisten",
      "tcp",
      "-noreset",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  process.on("exit", () => server.kill());
  display = await new Promise((done, failed) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(`:${text.trim()}`);
    });
    server.on("exit", (code) => failed(new Error(`Xvfb ended with status ${code}`)));
  });
  server.unref();
  server.stdio[3].destroy();
  return display;
}

// One headless weston per test process, on a socket in a runtime folder of its own, started on
// first use and stopped when the process ends; answers the variables that lead GTK to it. It draws
// in software so that its output can be captured (the debug protocol lets the screenshooter in).
let wayland;
export async function ensureWayland() {
  if (wayland) return wayland;
  const runtime = mkdtempSync(join(tmpdir(), "tessan-wayland-"));
  const socket = "wayland-tessan";
  const server = spawn(
    WESTON,
    [
      "--backend=headless-backend.so",
      "--use-pixman",
      `--width=${SCREEN[0]}`,
      `--height=${SCREEN[1]}`,
      `--socket=${socket}`,
      "--idle-time=0",
      "--no-config",
      "--debug",
    ],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  server.stderr.on("data", (chunk) => {
    log = (log + chunk).slice(-4000);
  });
  process.on("exit", () => {
    server.kill();
    rmSync(runtime, { recursive: true, force: true });
  });
  const stopped = () => server.exitCode !== null || server.signalCode !== null;
  const listening = () => !stopped() && existsSync(join(runtime, socket));
  await until(() => listening() || stopped(), { timeout: 30000, interval: 25 }).catch(() => {});
  if (!listening()) throw new Error(`${WESTON} did not start (status ${server.exitCode}): ${log}`);
  server.unref();
  server.stderr.unref?.();
  wayland = { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket };
  return wayland;
}

// The variables that put a program on the display TESSAN_E2E_DISPLAY picks, and on no other (a
// WAYLAND_DISPLAY from the caller's own session would take GTK there first).
export async function displayEnv() {
  if (DISPLAY_KIND === "wayland") {
    return { ...(await ensureWayland()), GDK_BACKEND: "wayland", DISPLAY: undefined };
  }
  const env = { DISPLAY: await ensureDisplay(), WAYLAND_DISPLAY: undefined };
  return DISPLAY_KIND === "xvfb-scale2" ? { ...env, GDK_SCALE: "2" } : env;
}

// Writes the whole headless weston output, title bars and all, to `file` as PNG. Answers why it
// cannot (on another display, or without weston's screenshooter), or undefined once written.
export async function captureScreen(file) {
  if (DISPLAY_KIND !== "wayland") return `the ${DISPLAY_KIND} display is not captured here`;
  if (!onPath(SCREENSHOOTER)) return `${SCREENSHOOTER} is not installed (Debian package weston)`;
  // It writes wayland-screenshot-<time>.png into its working folder.
  const work = mkdtempSync(join(tmpdir(), "tessan-shot-"));
  try {
    const shooter = spawn(SCREENSHOOTER, [], {
      cwd: work,
      env: { ...process.env, ...(await ensureWayland()) },
      stdio: "ignore",
    });
    const code = await new Promise((done) => shooter.on("exit", done));
    const [shot] = readdirSync(work).filter((name) => name.endsWith(".png"));
    if (code !== 0 || shot === undefined) return `${SCREENSHOOTER} ended with status ${code}`;
    mkdirSync(dirname(file), { recursive: true });
    copyFileSync(join(work, shot), file);
    return undefined;
  } finally {
    removeTree(work);
  }
}

// A TCP port nothing listens on now, for a driver to take.
export async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// The engine's helper processes may still be writing their caches for a moment.
export function removeTree(path) {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch {
    // Left in the temporary folder: a helper outlived the test.
  }
}

// Single quotes for sh.
const quote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

class WebDriverError extends Error {}

// The program's standard error, in its run folder.
const LOG_NAME = "stderr.log";

// The driver got no session from the program within the time given. `environment` holds the
// program's environment variables as it was started, or null when it never started.
export class NoSession extends Error {
  constructor(message, environment) {
    super(message);
    this.environment = environment;
  }
}

// A driver request got no answer within the time given; the driver was ended.
export class NoAnswer extends Error {}

// One request to a driver, answering { ok, status, reply } (the reply's JSON), or throwing
// NoAnswer after `timeout` ms, once `end` has run. `end` must end the driver: only the socket
// closing frees the request on every fetch, since some (Debian 12's Node.js 18) never end a
// request the driver holds open when its abort signal fires.
export async function request(url, { timeout, end, method = "GET", body }) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => {
      end();
      reject(new NoAnswer(`${method} ${url}: no answer within ${timeout} ms`));
    }, timeout);
  });
  const answer = (async () => {
    const response = await fetch(url, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { ok: response.ok, status: response.status, reply: await response.json() };
  })();
  answer.catch(() => {}); // its failure once ended is the driver going away
  try {
    return await Promise.race([answer, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// A running process's environment variables, or null when it is gone.
function environmentOf(pid) {
  try {
    const entries = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean);
    return Object.fromEntries(entries.map((entry) => entry.split(/=(.*)/s, 2)));
  } catch {
    return null;
  }
}

export class App {
  constructor({ driver, base, sessionId, home, ownsHome, run, statusFile, pidFile }) {
    Object.assign(this, { driver, base, sessionId, home, ownsHome, run, statusFile, pidFile });
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) {
      throw new WebDriverError(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    }
    return reply.value;
  }

  // Runs a script (function or function body) in the page and answers its result.
  execute(script, ...args) {
    const body =
      typeof script === "function" ? `return (${script}).apply(null, arguments);` : script;
    return this.command("POST", "/execute/sync", { script: body, args });
  }

  // Runs a function that may return a promise; a rejection becomes { err } of the page's value.
  async settle(script, ...args) {
    const body = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${script}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: value === undefined ? null : value }),
              (error) => done({ err: error instanceof Error ? 'Error: ' + error.message : error }));`;
    return this.command("POST", "/execute/async", { script: body, args });
  }

  // A page call through the injected bridge: { ok: value } or { err: message }.
  invoke(command, args) {
    return this.settle((c, a) => window.TessanShell.invoke(c, a), command, args);
  }

  // Polls a page function until it answers a truthy value, and answers that value.
  waitFor(script, { timeout = 10000, interval = 50, message } = {}, ...args) {
    const check = async () => {
      try {
        return await this.execute(script, ...args);
      } catch (error) {
        // A navigation in progress makes a script fail; try again.
        if (!(error instanceof WebDriverError)) throw error;
        return undefined;
      }
    };
    return until(check, { timeout, interval, what: script, message });
  }

  waitForLoad() {
    return this.waitFor(() => document.readyState === "complete" && location.href);
  }

  text(selector) {
    return this.execute((s) => {
      const element = document.querySelector(s);
      return element ? element.textContent : null;
    }, selector);
  }

  // A script click: this engine's driver cannot click natively.
  click(selector) {
    return this.execute((s) => {
      const element = document.querySelector(s);
      if (!element) throw new Error(`no element ${s}`);
      element.click();
      return true;
    }, selector);
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  // Closes the window as the driver does; the program should end by itself.
  async closeWindow() {
    await this.command("DELETE", "/window");
  }

  // The program's process id (for memory figures).
  pid() {
    return Number(readFileSync(this.pidFile, "utf8"));
  }

  // What the program has written to standard error so far: with TESSAN_E2E_TRACE=1, its trace.
  log() {
    try {
      return readFileSync(join(this.run, LOG_NAME), "utf8");
    } catch {
      return "";
    }
  }

  // The program's environment variables as it was started.
  environment() {
    return environmentOf(this.pid());
  }

  // Waits for the program to end and answers its exit status.
  async exitStatus({ timeout = 10000 } = {}) {
    const ended = () => {
      try {
        const text = readFileSync(this.statusFile, "utf8");
        return text.endsWith("\n") && { status: Number(text) };
      } catch {
        return false; // not ended yet
      }
    };
    const { status } = await until(ended, { timeout, message: "the program did not end" });
    return status;
  }

  // Ends the session and the driver; keeps the home folder when it was given.
  async quit() {
    try {
      await request(`${this.base}/session/${this.sessionId}`, {
        method: "DELETE",
        timeout: QUIT_TIMEOUT,
        end: () => this.driver.kill("SIGKILL"),
      }).catch(() => {}); // the program is ended below all the same
      await this.exitStatus({ timeout: 5000 }).catch(() => {
        try {
          process.kill(this.pid(), "SIGKILL");
        } catch {
          // already gone
        }
      });
    } finally {
      this.driver.kill();
      removeTree(this.run);
      if (this.ownsHome) removeTree(this.home);
    }
  }
}

// A fresh folder for the program's per-user data; pass it to several launches to keep storage.
export function makeHome() {
  return mkdtempSync(join(tmpdir(), "tessan-e2e-"));
}

// The environment of a program run on the private display with its per-user folders in `home`.
async function programEnv(home, env = {}) {
  const result = {
    ...process.env,
    ...(await displayEnv()),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    ...env,
  };
  // A session bus would start desktop portals and slow every start; a test that needs one (the
  // accessibility bus is found through it) passes its own.
  if (!("DBUS_SESSION_BUS_ADDRESS" in env)) delete result.DBUS_SESSION_BUS_ADDRESS;
  return result;
}

// Starts the program without a driver (as a user would), on the private display. Note that a
// view under automation gets WebKit's ephemeral automation storage: what must persist across runs
// can only be seen in plain runs like these.
export async function spawnProgram({
  program = PROGRAM,
  args = [],
  home,
  env = {},
  stdio = "ignore",
} = {}) {
  return spawn(program, args, { env: await programEnv(home, env), stdio });
}

// Starts the program with these command-line arguments under its own driver, and answers once
// the session stands (the page may still be loading: use waitForLoad). Throws NoSession when the
// driver has none within `sessionTimeout` ms; the program is then ended.
export async function launch({
  program = PROGRAM,
  args = [],
  home,
  env = {},
  sessionTimeout = 120000,
} = {}) {
  const ownsHome = home === undefined;
  const dir = ownsHome ? makeHome() : home;
  const run = mkdtempSync(join(tmpdir(), "tessan-run-"));
  const statusFile = join(run, "status");
  const pidFile = join(run, "pid");
  const logFile = join(run, LOG_NAME);
  // The wrapper records what the driver cannot report: the process id, standard error and the exit
  // status.
  const wrapper = join(run, "program.sh");
  writeFileSync(
    wrapper,
    `#!/bin/sh
${quote(program)} "$@" 2>>${quote(logFile)} &
child=$!
echo $child > ${quote(pidFile)}
trap 'kill $child' TERM
wait $child
echo $? > ${quote(statusFile)}.part && mv ${quote(statusFile)}.part ${quote(statusFile)}
`,
    { mode: 0o755 },
  );

  const port = await freePort();
  const childEnv = await programEnv(dir, { TESSAN_AUTOMATION: "1", ...env });
  const driver = spawn(DRIVER, [`--port=${port}`], { env: childEnv, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  // Without a session nothing ends the program for the driver: it is ended here.
  const abandon = () => {
    let environment = null;
    try {
      const pid = Number(readFileSync(pidFile, "utf8"));
      environment = environmentOf(pid);
      process.kill(pid, "SIGKILL");
    } catch {
      // never started, or gone
    }
    driver.kill("SIGKILL");
    removeTree(run);
    if (ownsHome) removeTree(dir);
    return environment;
  };
  const listening = async () => {
    try {
      return (await fetch(`${base}/status`)).ok;
    } catch {
      return false;
    }
  };
  try {
    await until(listening, { timeout: 5000, interval: 25, message: `${DRIVER} did not start` });
  } catch (error) {
    abandon();
    throw error;
  }
  // The driver holds the request open until the program's web view connects, which a program
  // that refuses automation never does: the time out ends the driver and so the request.
  let environment = null;
  let answer;
  try {
    answer = await request(`${base}/session`, {
      method: "POST",
      body: {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args } } },
      },
      timeout: sessionTimeout,
      end: () => (environment = abandon()),
    });
  } catch (error) {
    if (!(error instanceof NoAnswer)) {
      abandon();
      throw error;
    }
    throw new NoSession(`no session within ${sessionTimeout} ms`, environment);
  }
  const { ok, reply } = answer;
  if (!ok) {
    throw new NoSession(`no session: ${reply.value?.message}`, abandon());
  }
  return new App({
    driver,
    base,
    sessionId: reply.value.sessionId,
    home: dir,
    ownsHome,
    run,
    statusFile,
    pidFile,
  });
}
