// The shipped program with a real screen reader: Orca on a session bus of the test's own, with the
// accessibility bus it starts, and keys typed through the X server (xdotool). What Orca says is
// read from its debug file; the tree it walks, through the AT-SPI bindings (tests/e2e/atspi_focus.py).
// X11 only: the keys are typed through X, and Orca reads no keyboard on a bare Wayland compositor.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  ARTIFACTS,
  DISPLAY_KIND,
  ensureDisplay,
  makeHome,
  missing,
  removeTree,
  spawnProgram,
  until,
} from "../support/driver.mjs";
import { typeKeys, windowOf, xdotool, xdotoolMissing } from "../support/desktop.mjs";

const HERE = dirname(new URL(import.meta.url).pathname);
const PYTHON = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
// The page's controls on the home screen in Tab order, by the names Orca speaks first.
const CONTROLS = [
  "Connect",
  "Profile or tessan5:// link to import",
  "Save profile",
  "Request encrypted profile",
  "Import .tessan5 profile",
  "Forget profile",
  "Language",
  "Connection log",
];
// Orca's echo of the key itself.
const KEY_ECHO = /^tab\s*$/i;
// Orca's debug file is written in blocks; this makes it write every line as it comes. It also
// keeps the speech server from waiting on a sound card: the tests read what is said, not heard.
const ORCA_CUSTOMIZATION = `import orca.debug
if orca.debug.debugFile:
    orca.debug.debugFile.flush()
    orca.debug.debugFile = open(orca.debug.debugFile.name, "a", buffering=1)
`;
const SPEECH_CONFIG = `AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
`;

const A11Y_BUS_SERVICE = `[D-BUS Service]
Name=org.a11y.Bus
Exec=/usr/libexec/at-spi-bus-launcher
`;

function installed(command, args) {
  return spawnSync(command, args, { stdio: "ignore" }).status === 0;
}

// Why these tests cannot run here, or undefined.
function screenReaderMissing() {
  if (DISPLAY_KIND === "wayland") return "keys are typed through X, and this display is Wayland";
  if (!installed("orca", ["--version"])) return "Orca is not installed (Debian package orca)";
  if (!installed("dbus-daemon", ["--version"])) return "dbus-daemon is not installed";
  if (!existsSync("/usr/libexec/at-spi-bus-launcher")) {
    return "the accessibility bus is not installed (Debian package at-spi2-core)";
  }
  const noKeys = xdotoolMissing();
  if (noKeys) return noKeys;
  if (!installed("gdbus", ["help"]))
    return "gdbus is not installed (Debian package libglib2.0-bin)";
  return missing();
}

function bindingsMissing() {
  const probe = "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi";
  if (!installed(PYTHON, ["-c", probe])) {
    return "the AT-SPI bindings are not installed (Debian packages python3-gi, gir1.2-atspi-2.0)";
  }
  return screenReaderMissing();
}

// The session bus's configuration: a session bus as Debian's, but one that starts only the
// accessibility bus. On a fresh bus the program's first portal read starts the desktop portal and
// its GTK back end, and that back end joins the accessibility bus while Orca is reading the
// desktop: Orca then waited on it for half a minute and more, with no speech and no key echo, when
// the machine was busy. On a user's desktop the portal has long been running when a program starts.
function sessionBusConfig(home) {
  const services = join(home, "bus-services");
  mkdirSync(services, { recursive: true });
  writeFileSync(join(services, "org.a11y.Bus.service"), A11Y_BUS_SERVICE);
  const config = join(home, "session-bus.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  return config;
}

// A desktop session of the test's own: a session bus, the accessibility bus started on it (which
// names itself on the display too, where GTK and Orca look first), and private folders.
async function openSession() {
  const home = makeHome();
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  mkdirSync(join(home, "config", "speech-dispatcher"), { recursive: true });
  writeFileSync(join(home, "config", "speech-dispatcher", "speechd.conf"), SPEECH_CONFIG);
  mkdirSync(join(home, "data", "orca"), { recursive: true });
  writeFileSync(join(home, "data", "orca", "orca-customizations.py"), ORCA_CUSTOMIZATION);
  const display = await ensureDisplay();
  const base = {
    ...process.env,
    DISPLAY: display,
    WAYLAND_DISPLAY: undefined,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    AT_SPI_BUS_ADDRESS: undefined,
  };
  const bus = spawn(
    "dbus-daemon",
    ["--config-file", sessionBusConfig(home), "--nofork", "--print-address=1"],
    {
      env: base,
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  let printed = "";
  bus.stdout.on("data", (chunk) => (printed += chunk));
  const address = await until(() => printed.includes("\n") && printed.trim(), {
    timeout: 10000,
    message: "the session bus did not start",
  });
  const env = { ...base, DBUS_SESSION_BUS_ADDRESS: address };
  const started = spawnSync(
    "gdbus",
    [
      "call",
      "--session",
      "-d",
      "org.a11y.Bus",
      "-o",
      "/org/a11y/bus",
      "-m",
      "org.a11y.Bus.GetAddress",
    ],
    { env, encoding: "utf8", timeout: 30000 },
  );
  assert.equal(started.status, 0, `the accessibility bus did not start: ${started.stderr}`);
  const children = [];
  const debugFile = join(home, "orca-debug.txt");
  return {
    env,
    debugFile,
    start(command, args, options = {}) {
      const child = spawn(command, args, { env, stdio: "ignore", ...options });
      children.push(child);
      return child;
    },
    // The program's standard error, kept to tell why a test failed.
    programLog: "",
    async program() {
      const child = await spawnProgram({
        home,
        env: { ...env, DISPLAY: display },
        stdio: ["ignore", "ignore", "pipe"],
      });
      child.stderr.setEncoding("utf8");
      child.stderr.on("data", (chunk) => (this.programLog += chunk));
      children.push(child);
      return child;
    },
    // Starts Orca and waits until it says it is on.
    async orca() {
      this.start("orca", ["--replace", "--debug-file", debugFile]);
      await until(() => this.spoken().includes("Screen reader on."), {
        message: "Orca did not start",
      });
    },
    log() {
      try {
        return readFileSync(debugFile, "utf8");
      } catch {
        return "";
      }
    },
    // Everything Orca has said, key echoes aside.
    spoken() {
      return [...this.log().matchAll(/SPEECH OUTPUT: '(.*)'\s*\{/g)]
        .map((found) => found[1])
        .filter((line) => !KEY_ECHO.test(line));
    },
    close() {
      for (const child of children.reverse()) child.kill();
      // The speech server Orca started outlives it.
      try {
        const pid = readFileSync(
          join(runtime, "speech-dispatcher", "pid", "speech-dispatcher.pid"),
        );
        process.kill(Number(pid), "SIGKILL");
      } catch {
        // not started, or gone
      }
      bus.kill();
      removeTree(home);
    },
  };
}

const PLACED = /for \[document web \| Tessan\] in \[application \| Tessan\]/;
const PLACED_ALL = new RegExp(PLACED.source, "g");

// What the program said of its page's web process, when that ended while the test ran.
const WEB_PROCESS_ENDED = /the page's web process (ended abnormally|went over its memory limit)/;

// Runs a test's steps in a session and, when they fail, says whether the page's web process ended
// meanwhile (the page is then loaded again, and a screen reader must be told of it), with what the
// program wrote, so that a failure names its cause.
async function inSession(steps) {
  const session = await openSession();
  try {
    await steps(session);
  } catch (error) {
    const ended = WEB_PROCESS_ENDED.test(session.programLog)
      ? "the web process ended during the test. "
      : "";
    error.message += `\n${ended}The program wrote:\n${session.programLog || "(nothing)"}`;
    // Orca's own account, whole, for the events it took and the calls that failed.
    const kept = join(ARTIFACTS, `orca-debug-${process.pid}-${Date.now()}.txt`);
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(kept, session.log());
    error.message += `\nOrca's debug file: ${kept}`;
    throw error;
  } finally {
    session.close();
  }
}

// The program's window, once it is shown.
async function shownWindow(session, program) {
  return until(() => windowOf(session.env, program.pid), {
    message: "the program's window did not show",
  });
}

function press(session, window, key) {
  xdotool(session.env, "windowfocus", "--sync", window);
  typeKeys(session.env, [key]);
}

// Whether Orca has finished the events it took: all it says for one (a combo box's name, then its
// value) is written before the event's closing line, and the next key must not come between.
function orcaIdle(session) {
  const log = session.log();
  const opened = log.match(/^vvvvv PROCESS/gm)?.length ?? 0;
  return opened === (log.match(/^\^\^\^\^\^ PROCESS/gm)?.length ?? 0);
}

// Presses Tab once per control and once more, and answers what Orca said first after each.
async function tabThrough(session, window) {
  const heard = [];
  for (let i = 0; i <= CONTROLS.length; i++) {
    const before = session.spoken().length;
    press(session, window, "Tab");
    heard.push(
      await until(() => session.spoken()[before], {
        timeout: 30000,
        message: `Orca said nothing after Tab ${i + 1}; it had said ${JSON.stringify(heard)}`,
      }),
    );
    await until(() => orcaIdle(session), {
      timeout: 30000,
      message: `Orca did not finish with Tab ${i + 1}`,
    });
  }
  return heard;
}

function assertSpokenInOrder(heard) {
  const expected = [...CONTROLS, CONTROLS[0]];
  const matches = heard.map((line, i) => line.toLowerCase().startsWith(expected[i].toLowerCase()));
  assert.ok(
    matches.every(Boolean),
    `Orca said, Tab after Tab: ${JSON.stringify(heard)}; expected ${JSON.stringify(expected)}`,
  );
}

// How many events Orca has taken from a page's document in the application.
function documentEvents(session) {
  return session.log().match(PLACED_ALL)?.length ?? 0;
}

// The engine's web process under the program: inside its sandbox, not a direct child.
function webProcessOf(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    try {
      const [, name, parent] = readFileSync(`/proc/${entry}/stat`, "utf8").match(
        /^\d+ \((.*)\) \S (\d+)/s,
      );
      children.set(Number(parent), [...(children.get(Number(parent)) ?? []), [+entry, name]]);
    } catch {
      // not a process, or gone meanwhile
    }
  }
  for (const queue = [root]; queue.length > 0; ) {
    for (const [pid, name] of children.get(queue.shift()) ?? []) {
      if (name.startsWith("WebKitWebProces")) return pid;
      queue.push(pid);
    }
  }
  throw new Error("the program has no web process");
}

// The page's document has been loaded and Orca places it in the application.
function pageRead(session) {
  return until(() => PLACED.test(session.log()), {
    timeout: 60000,
    message: "Orca never placed the page's document in the application",
  });
}

describe("Orca reads the window", { skip: screenReaderMissing(), timeout: 240000 }, () => {
  test("started before the window, it speaks each control as Tab comes round", () =>
    inSession(async (session) => {
      await session.orca();
      const program = await session.program();
      const window = await shownWindow(session, program);
      await pageRead(session);
      assertSpokenInOrder(await tabThrough(session, window));
    }));

  test("after the page's web process is killed, it speaks the page that comes back", () =>
    inSession(async (session) => {
      await session.orca();
      const program = await session.program();
      const window = await shownWindow(session, program);
      await pageRead(session);
      const placed = documentEvents(session);
      process.kill(webProcessOf(program.pid), "SIGKILL");
      await until(() => WEB_PROCESS_ENDED.test(session.programLog), {
        message: "the program did not see its web process end",
      });
      // The new page is placed, and then told of its focus: Orca speaks before any key.
      await until(() => documentEvents(session) > placed, {
        timeout: 60000,
        message: "Orca never placed the new page's document in the application",
      });
      const before = session.spoken().length;
      await until(() => session.spoken()[before], {
        timeout: 30000,
        message: "Orca said nothing of the page that came back",
      });
      assertSpokenInOrder(await tabThrough(session, window));
    }));

  test("started after the window, it speaks each control as Tab comes round", () =>
    inSession(async (session) => {
      const program = await session.program();
      const window = await shownWindow(session, program);
      await session.orca();
      await pageRead(session);
      assertSpokenInOrder(await tabThrough(session, window));
    }));
});

// Runs the AT-SPI reporter; answers its parsed JSON lines as they come.
function reporter(session, args = []) {
  const child = session.start(PYTHON, [join(HERE, "atspi_focus.py"), ...args], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const lines = [];
  let text = "";
  child.stdout.on("data", (chunk) => {
    text += chunk;
    const parts = text.split("\n");
    text = parts.pop();
    lines.push(...parts.map((line) => (line.startsWith("{") ? JSON.parse(line) : line)));
  });
  return lines;
}

function gtkMinor() {
  const found = spawnSync("pkg-config", ["--modversion", "gtk4"], { encoding: "utf8" });
  return Number((found.stdout || "4.0").split(".")[1]);
}

describe("the accessible tree", { skip: bindingsMissing(), timeout: 180000 }, () => {
  let session;
  let window;
  let focus;
  before(async () => {
    session = await openSession();
    focus = reporter(session);
    await until(() => focus.includes("ready"), { message: "the AT-SPI reporter did not start" });
    const program = await session.program();
    window = await shownWindow(session, program);
  });
  after(() => session?.close());

  test("from the focused page control, the parents lead to the frame and the application", async () => {
    // Until the page has loaded and is joined, Tab may land nowhere that reports; each try is
    // one more Tab, and the first control that reports must be the switch.
    const chain = await until(
      () => {
        press(session, window, "Tab");
        return focus.find((line) => line.focus?.[0]?.[1] === "Connect")?.focus;
      },
      { interval: 1000, message: `no page control reported its focus: ${JSON.stringify(focus)}` },
    );
    assert.deepEqual(chain[0], ["check box", "Connect"]);
    assert.deepEqual(chain.slice(-2), [
      ["frame", "Tessan"],
      ["application", "Tessan"],
    ]);
    assert.ok(
      chain.some(([role, name]) => role === "document web" && name === "Tessan"),
      JSON.stringify(chain),
    );
  });

  test("asking for the line around the focused switch, as Orca does to label it, keeps the page", async () => {
    const asked = await until(
      () => focus.find((line) => line.line?.[0]?.[1] === "Connect")?.line[1],
      { timeout: 30000, message: `the switch's line was never asked: ${JSON.stringify(focus)}` },
    );
    assert.ok(["answered", "no text"].includes(asked), asked);
    // The answer comes before the page's process could end of it; a new focus shows it still runs.
    const focused = () => focus.filter((line) => line.focus).length;
    const before = focused();
    press(session, window, "Tab");
    await until(() => focused() > before, {
      timeout: 30000,
      message: `no focus after the switch's: ${JSON.stringify(focus)}`,
    });
    assert.doesNotMatch(session.programLog, WEB_PROCESS_ENDED);
  });

  test("walking down from the application", async (t) => {
    const down = reporter(session, ["--down", "Tessan"]);
    const tree = (await until(() => down.find((line) => line.down), { timeout: 30000 })).down;
    const names = tree.map(([, role, name]) => `${role}:${name}`);
    assert.deepEqual(names.slice(0, 2), ["application:Tessan", "frame:Tessan"]);
    const reaches = names.includes("push button:Save profile");
    if (gtkMinor() < 14) {
      // GTK before 4.14 lists no child of the web view it does not own; a tool walking down stops
      // there, and only the way up from the page is joined.
      t.diagnostic(`GTK 4.${gtkMinor()}: walking down stops at ${names.at(-1)}`);
      assert.equal(reaches, false, JSON.stringify(names));
      return;
    }
    assert.ok(reaches, JSON.stringify(names));
  });
});
