// Runs the shell benchmark on a private Xvfb display with a session bus of its own, as a desktop
// has one (without one, GLib tries to start a bus in every process, which no user pays for), each
// program several times in turn, and prints medians and ratios.
//
// The app's page (page/index.html): start-up to the load event and idle memory (PSS) of each
// process, for the program's shell at its own rendering defaults, the same shell with GL chosen
// through the environment (as a user may), a bare WebKitGTK window at the engine's defaults, and
// Chromium --app when it is installed; and the floor under them all: a bare window with the
// program's rendering and engine defaults on about:blank. The benchmark page: bridge round trips and a 10 MiB
// argument, the shell beside the bare window.
//
//   node bench/shell/run.mjs [build dir, default build/release] [runs, default 5] [--page-only]
//                            [--compare=<other build dir>] [--rows=<key>,<key>...]
// --compare adds a row for the shell of another build (say, of an earlier commit) on the app's page.
// --rows keeps only the named rows of the app's page (tessan, compared, tessanGl, tessanTheme, bare,
// floor, chromium), for a quicker look at a few of them.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { pathToFileURL } from "node:url";

import { ensureDisplay, removeTree } from "../../tests/e2e/driver.mjs";

const ROOT = resolve(dirname(new URL(import.meta.url).pathname), "../..");
const positional = process.argv.slice(2).filter((arg) => !arg.startsWith("--"));
const build = resolve(positional[0] ?? "build/release");
const runs = Number(positional[1] ?? 5);
const pageOnly = process.argv.includes("--page-only");
const compare = process.argv
  .find((arg) => arg.startsWith("--compare="))
  ?.slice("--compare=".length);
const only = process.argv
  .find((arg) => arg.startsWith("--rows="))
  ?.slice("--rows=".length)
  .split(",");

const IDLE_READ_MS = 3000; // after the load event; the benchmark page stays idle for 4000 ms
const STOP_MS = 10000;
const HANG_MS = 60000;
const PAGE_URL = pathToFileURL(join(ROOT, "page/index.html")).href;
const BARE = join(build, "bench/shell/bench-bare-window");
const SHELL = join(build, "bench/shell/tessan-bench-shell");
const APP = join(build, "bench/shell/tessan-bench-app");
// What a user would set to have GL everywhere; the shell then leaves its rendering to the libraries.
const USER_GL = { GSK_RENDERER: "gl", WEBKIT_FORCE_COMPOSITING_MODE: "1" };
const CHROMIUM = ["chromium", "chromium-browser"].find(
  (name) => spawnSync("sh", ["-c", `command -v ${name}`]).status === 0,
);

const nowMicros = () => Number(process.hrtime.bigint() / 1000n); // CLOCK_MONOTONIC, like GLib
const TICK_MS = 1000 / Number(spawnSync("getconf", ["CLK_TCK"]).stdout.toString().trim() || 100);

function readOr(path, fallback) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return fallback; // the process is gone
  }
}

// Parent and start time (in clock ticks since boot) of a process, from /proc/<pid>/stat.
function stat(pid) {
  const text = readOr(`/proc/${pid}/stat`, "");
  if (!text) return undefined;
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { ppid: Number(fields[1]), start: Number(fields[19]) };
}

// The process and all its descendants.
function tree(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const info = stat(name);
    if (!info) continue;
    if (!children.has(info.ppid)) children.set(info.ppid, []);
    children.get(info.ppid).push(Number(name));
  }
  const all = [];
  for (const pending = [root]; pending.length; ) {
    const pid = pending.pop();
    all.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return all;
}

// What a process is for: the UI process (the one started), the web (renderer) process, the network
// process, the GPU process, or other (sandbox and D-Bus helpers, Chromium's zygote and utilities).
function role(pid, root) {
  if (pid === root) return "ui";
  const comm = readOr(`/proc/${pid}/comm`, "").trim();
  // Chromium rewrites its command line as one text with spaces.
  const args = readOr(`/proc/${pid}/cmdline`, "").replaceAll("\0", " ");
  if (comm.startsWith("WebKitWebProces") || /--type=renderer\b/.test(args)) return "web";
  if (comm.startsWith("WebKitNetworkPr") || /--utility-sub-type=network\./.test(args)) {
    return "network";
  }
  if (comm.startsWith("WebKitGPUProces") || /--type=gpu-process\b/.test(args)) return "gpu";
  return "other";
}

const ROLES = ["ui", "web", "network", "gpu", "other"];

// PSS in MiB by role and in total, and when the web and network processes started (ms after the
// UI process, at the kernel's clock-tick resolution).
function snapshot(root) {
  const pss = Object.fromEntries(ROLES.map((name) => [name, 0]));
  const started = {};
  const rootStart = stat(root)?.start;
  for (const pid of tree(root)) {
    const kind = role(pid, root);
    const match = readOr(`/proc/${pid}/smaps_rollup`, "").match(/^Pss:\s+(\d+) kB/m);
    if (match) pss[kind] += Number(match[1]) / 1024;
    const start = stat(pid)?.start;
    if (
      (kind === "web" || kind === "network") &&
      start !== undefined &&
      started[kind] === undefined
    )
      started[kind] = (start - rootStart) * TICK_MS;
  }
  pss.total = ROLES.reduce((sum, name) => sum + pss[name], 0);
  return { pss, started };
}

// A private session bus, as a desktop's; answers its address.
async function startBus() {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=3"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  process.on("exit", () => bus.kill());
  const address = await new Promise((done, failed) => {
    let text = "";
    bus.on("error", failed);
    bus.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(text.trim());
    });
  });
  bus.stdio[3].destroy();
  return address;
}

// A fresh home for one run, and the environment of a program started in it.
function freshEnv(display, extra = {}) {
  const home = mkdtempSync(join(tmpdir(), "tessan-bench-"));
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    ...extra,
  };
  env.DBUS_SESSION_BUS_ADDRESS = busAddress;
  delete env.TESSAN_AUTOMATION;
  // The harness picks the rendering of each row: no choice of the caller's leaks in.
  if (!("GSK_RENDERER" in extra)) delete env.GSK_RENDERER;
  for (const name of Object.keys(env)) {
    if (name.startsWith("WEBKIT_") && !(name in extra)) delete env[name];
  }
  return { home, env };
}

// Ends a program and waits for its whole process tree, so that no engine process of one run is
// still at work (or writing its caches) in the next; then removes the run's home.
async function stop(child, ended, home, signal = "SIGTERM") {
  const processes = tree(child.pid);
  if (child.exitCode === null && child.signalCode === null && signal) child.kill(signal);
  const timer = setTimeout(() => child.kill("SIGKILL"), STOP_MS);
  await ended;
  clearTimeout(timer);
  const end = Date.now() + STOP_MS;
  while (processes.some((pid) => stat(pid)) && Date.now() < end) await sleep(50);
  for (const pid of processes.filter((pid) => stat(pid))) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // gone
    }
  }
  try {
    removeTree(home);
  } catch {
    // left in the temporary folder
  }
}

// One start of a WebKitGTK program (the shell or the bare window) on a page.
//   page: "app" — start-up milestones, the load event and idle memory, then stopped;
//         "bench" — the benchmark page runs to its report and closes itself.
async function runWebKit(program, args, display, { env: extra = {}, page = "app" } = {}) {
  const { home, env } = freshEnv(display, extra);
  const start = nowMicros();
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "ignore"] });
  const ended = new Promise((done) => child.on("exit", done));
  const result = { milestones: {} };
  const rounds = [];
  let previous;
  let idle;
  const fonts = { matches: 0, probes: 0 };
  let inMatch = false;
  // A start that never reaches its end is ended, and counts as none.
  const hung = setTimeout(() => child.kill("SIGKILL"), HANG_MS);
  for await (const read of createInterface({ input: child.stdout })) {
    // The engine's processes write to the same pipe: a line of theirs without its end may run into
    // one of the shell's.
    const own = read.indexOf("milestone ");
    const line = own > 0 ? read.slice(own) : read;
    // Fontconfig's match log, when FC_DEBUG asks for it: one block per match, ended by a blank line.
    if (line.startsWith("Match Pattern")) {
      fonts.matches += 1;
      inMatch = true;
      continue;
    }
    if (inMatch) {
      if (line === "") inMatch = false;
      else if (/^\tlang: matchlang\b/.test(line)) {
        fonts.probes += 1;
        inMatch = false;
      }
      continue;
    }
    const [name, time, ...rest] = line.split(" ");
    const ms = (Number(time) - start) / 1000;
    if (name === "milestone") {
      const milestone = rest.join(" ");
      result.milestones[milestone] ??= ms;
      if (milestone === "load-finished") {
        result.startup = ms;
        result.fonts = { ...fonts };
        idle = sleep(IDLE_READ_MS).then(() => snapshot(child.pid));
        if (page === "app") break;
      }
    } else if (name === "platform") {
      if (previous !== undefined) rounds.push((Number(time) - previous) / 1000);
      previous = Number(time);
    } else if (name === "bench_report") {
      Object.assign(result, JSON.parse(rest.join(" ")));
      break;
    }
  }
  clearTimeout(hung);
  Object.assign(result, await idle);
  if (rounds.length) {
    rounds.sort((a, b) => a - b);
    result.median = rounds[Math.floor(rounds.length / 2)];
    result.p99 = rounds[Math.floor(rounds.length * 0.99)];
  }
  await stop(child, ended, home, page === "app" ? "SIGTERM" : undefined);
  return result;
}

// One start of Chromium --app on the app's page, driven through its DevTools pipe (fds 3 and 4,
// messages ending in NUL): the load event's time is read from the page, then idle memory.
async function runChromium(display) {
  const { home, env } = freshEnv(display);
  const flags = [
    `--user-data-dir=${join(home, "profile")}`,
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
    `--app=${PAGE_URL}`,
  ];
  if (process.getuid?.() === 0) flags.unshift("--no-sandbox");
  const startEpoch = Date.now();
  const child = spawn(CHROMIUM, flags, {
    env,
    stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
  });
  const ended = new Promise((done) => child.on("exit", done));
  const pending = new Map();
  let nextId = 0;
  let buffer = "";
  child.stdio[4].on("data", (chunk) => {
    buffer += chunk;
    for (let end; (end = buffer.indexOf("\0")) >= 0; buffer = buffer.slice(end + 1)) {
      const message = JSON.parse(buffer.slice(0, end));
      pending.get(message.id)?.(message);
      pending.delete(message.id);
    }
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((done) => {
      const id = ++nextId;
      pending.set(id, done);
      child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });

  const result = {};
  try {
    let target;
    for (let tries = 0; !target; ++tries) {
      if (tries > 400) throw new Error("Chromium showed no page");
      const { result: found } = await send("Target.getTargets");
      target = found?.targetInfos.find((info) => info.type === "page");
      if (!target) await sleep(25);
    }
    const { result: attached } = await send("Target.attachToTarget", {
      targetId: target.targetId,
      flatten: true,
    });
    let loadEnd = 0;
    for (let tries = 0; !(loadEnd > 0); ++tries) {
      if (tries > 400) throw new Error("Chromium's page did not load");
      const { result: evaluated } = await send(
        "Runtime.evaluate",
        { expression: "performance.timing.loadEventEnd", returnByValue: true },
        attached.sessionId,
      );
      loadEnd = evaluated?.result?.value ?? 0;
      if (!(loadEnd > 0)) await sleep(25);
    }
    result.startup = loadEnd - startEpoch;
    await sleep(Math.max(0, loadEnd + IDLE_READ_MS - Date.now()));
    Object.assign(result, snapshot(child.pid));
  } finally {
    child.stdio[3].destroy();
    await stop(child, ended, home);
  }
  return result;
}

const median = (values) => {
  const known = values.filter((value) => value !== undefined && !Number.isNaN(value));
  return known.length ? [...known].sort((a, b) => a - b)[Math.floor(known.length / 2)] : undefined;
};
const fixed = (value, digits = 1) => (value === undefined ? "—" : value.toFixed(digits));

// Processes of the engine or of Chromium that are not this run's share their libraries' pages with
// its rows and so lower every row's PSS: a run beside them is told so.
const strangers = readdirSync("/proc")
  .filter((name) => /^\d+$/.test(name))
  .filter((pid) =>
    /^(WebKitWebProces|WebKitNetworkPr|chromium|tessan)/.test(readOr(`/proc/${pid}/comm`, "")),
  );
if (strangers.length) {
  console.log(
    `Note: ${strangers.length} other engine or Chromium processes run (${strangers.slice(0, 8).join(", ")}); ` +
      "they share pages with this run's, so its PSS figures are low. Run on a quiet machine.",
  );
}

const display = await ensureDisplay();
const busAddress = await startBus();

// ---- The app's page: start-up and idle memory ----------------------------------------------

// Each row: key, label, and a start of it; a WebKit row's start takes more environment (`more`).
const rows = [
  ["tessan", "Tessan (its defaults)", (d, more) => runWebKit(APP, [], d, { env: more })],
  [
    "tessanGl",
    "Tessan, GL chosen by the user",
    (d, more) => runWebKit(APP, [], d, { env: { ...USER_GL, ...more } }),
  ],
  // A theme named by the user: the program then leaves the desktop's colour scheme alone and
  // reads nothing of it; what that reading costs the start.
  [
    "tessanTheme",
    "Tessan, GTK_THEME named",
    (d, more) => runWebKit(APP, [], d, { env: { GTK_THEME: "Adwaita", ...more } }),
  ],
  [
    "bare",
    "bare WebKitGTK window (defaults)",
    (d, more) => runWebKit(BARE, [PAGE_URL], d, { env: more }),
  ],
  [
    "floor",
    "about:blank floor (Tessan's defaults)",
    (d, more) => runWebKit(BARE, ["--lean", "about:blank"], d, { env: more }),
  ],
];
if (compare) {
  const other = join(resolve(compare), "bench/shell/tessan-bench-app");
  rows.splice(1, 0, [
    "compared",
    `Tessan of ${compare}`,
    (d, more) => runWebKit(other, [], d, { env: more }),
  ]);
}
if (CHROMIUM) rows.push(["chromium", "Chromium --app", (d) => runChromium(d)]);
if (only) rows.splice(0, rows.length, ...rows.filter(([key]) => only.includes(key)));
const page = Object.fromEntries(rows.map(([key]) => [key, []]));
for (let i = 0; i < runs; ++i) {
  for (const [key, , run] of rows) page[key].push(await run(display));
}

console.log(`The app's page (page/index.html), ${runs} runs each, medians`);
console.log(
  `${"".padEnd(34)}${"load event ms".padStart(14)}${"PSS MiB".padStart(9)}` +
    ROLES.map((name) => name.padStart(9)).join(""),
);
const summary = {};
for (const [key, label] of rows) {
  const startup = median(page[key].map((r) => r.startup));
  const pss = Object.fromEntries(
    [...ROLES, "total"].map((name) => [name, median(page[key].map((r) => r.pss[name]))]),
  );
  summary[key] = { startup, pss: pss.total };
  console.log(
    `${label.padEnd(34)}${fixed(startup, 0).padStart(14)}${fixed(pss.total).padStart(9)}` +
      ROLES.map((name) => fixed(pss[name]).padStart(9)).join(""),
  );
}
if (!CHROMIUM) console.log("Chromium --app: skipped, no chromium on PATH");

console.log("\nRatios");
const ratio = (a, b, what) => {
  const value = summary[a]?.[what] / summary[b]?.[what];
  return Number.isFinite(value) ? value.toFixed(2) : "—";
};
for (const [a, b] of [
  ["tessan", "bare"],
  ["tessan", "floor"],
  ["tessan", "chromium"],
  ["tessan", "tessanGl"],
  ["tessan", "tessanTheme"],
  ["tessan", "compared"],
]) {
  if (!summary[b]) continue;
  const labelA = rows.find(([key]) => key === a)[1];
  const labelB = rows.find(([key]) => key === b)[1];
  console.log(
    `${`${labelA} / ${labelB}`.padEnd(72)} load event ${ratio(a, b, "startup")}   PSS ${ratio(a, b, "pss")}`,
  );
}

// Where the start-up goes: the shell's milestones and the engine's processes, ms after the start.
console.log("\nStart-up milestones, ms after the start (medians)");
for (const key of ["tessan", "compared", "tessanGl", "tessanTheme", "bare", "floor"].filter(
  (row) => page[row],
)) {
  const label = rows.find(([row]) => row === key)[1];
  const names = [...new Set(page[key].flatMap((r) => Object.keys(r.milestones)))];
  const points = names.map((name) => [name, median(page[key].map((r) => r.milestones[name]))]);
  for (const kind of ["web", "network"]) {
    points.push([`${kind} process started`, median(page[key].map((r) => r.started?.[kind]))]);
  }
  points.sort((a, b) => (a[1] ?? Infinity) - (b[1] ?? Infinity));
  console.log(`  ${label}: ${points.map(([name, ms]) => `${name} ${fixed(ms, 0)}`).join(", ")}`);
}

// Font lookups up to the load event: fontconfig's matches in the whole process tree, from one more
// start of each WebKit row with FC_DEBUG=1 (its log slows the start, so those starts are not
// timed), and how many of them are the engine's probes for a family's strong aliases (it matches
// each alias fontconfig gives a family on its own, for every font it makes).
console.log("\nFont matches before the load event (fontconfig, one start with FC_DEBUG=1)");
for (const [key, label, run] of rows) {
  if (key === "chromium") continue;
  const { fonts } = await run(display, { FC_DEBUG: "1" });
  if (!fonts) continue;
  console.log(
    `  ${label.padEnd(40)} ${String(fonts.matches).padStart(6)} matches, of them ${fonts.probes} alias probes, ${fonts.matches - fonts.probes} other`,
  );
}

// ---- The benchmark page: the page's calls ---------------------------------------------------

if (!pageOnly) {
  const calls = { bare: [], shell: [] };
  for (let i = 0; i < runs; ++i) {
    calls.bare.push(await runWebKit(BARE, [], display, { page: "bench" }));
    calls.shell.push(await runWebKit(SHELL, [], display, { page: "bench" }));
  }
  // Label, the shell's figure, the bare window's figure.
  const callRows = [
    ["round trip median (ms)", "median"],
    ["round trip p99 (ms)", "p99"],
    ["10 MiB argument, page to backend and back (ms)", "large"],
    // The shell posts such a call to its own origin: beside the bare window doing a plain POST.
    ["10 MiB argument; bare window by a plain POST (ms)", "large", "largePost"],
  ];
  console.log(`\nThe benchmark page, ${runs} runs each, medians; ratio = shell / bare window`);
  for (const [label, key, bareKey = key] of callRows) {
    const bare = median(calls.bare.map((r) => r[bareKey]));
    const shell = median(calls.shell.map((r) => r[key]));
    console.log(
      `${label.padEnd(52)} shell ${fixed(shell, 3).padStart(9)}   bare ${fixed(bare, 3).padStart(9)}   ratio ${(shell / bare).toFixed(2)}`,
    );
  }
}
process.exit(0);
