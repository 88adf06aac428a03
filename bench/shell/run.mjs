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
//                            [--idle-minutes=<m>] [--soak=<minutes>]
// --compare adds a row for the shell of another build (say, of an earlier commit) on the app's page.
// --rows keeps only the named rows of the app's page (tessan, compared, tessanGl, tessanTheme, bare,
// floor, chromium, and connected of the idle row), for a quicker look at a few of them.
// --idle-minutes sets how long the idle row watches each program after its load event (default 3,
// 0 leaves the row out). --soak runs nothing else: the shipped program (tessan in the build dir)
// stays on its home screen that long, and the tree's RSS and USS are read every minute.
// TESSAN_E2E_DISPLAY=wayland runs every program under a private headless weston instead of Xvfb.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { pathToFileURL } from "node:url";

import { displayEnv, removeTree } from "../../tests/support/driver.mjs";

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
const option = (name) =>
  process.argv.find((arg) => arg.startsWith(`--${name}=`))?.slice(name.length + 3);
const idleMinutes = Number(option("idle-minutes") ?? 3);
const soakMinutes = option("soak") === undefined ? undefined : Number(option("soak"));

const IDLE_READ_MS = 3000; // after the load event; the benchmark page stays idle for 4000 ms
const STOP_MS = 10000;
const HANG_MS = 60000;
const PAGE_URL = pathToFileURL(join(ROOT, "page/index.html")).href;
const BARE = join(build, "bench/shell/bench-bare-window");
const SHELL = join(build, "bench/shell/tessan-bench-shell");
const APP = join(build, "bench/shell/tessan-bench-app");
const SHIPPED = join(build, "tessan");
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

// Resident and private (unique) memory of the whole tree in MiB: RSS counts shared library pages
// in every process, USS only the pages no other process maps, and so grows when another program
// using the same libraries ends; their written pages alone (private dirty) do not.
function memory(root) {
  const total = { rss: 0, uss: 0, dirty: 0 };
  for (const pid of tree(root)) {
    const rollup = readOr(`/proc/${pid}/smaps_rollup`, "");
    const kib = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
    total.rss += kib("Rss") / 1024;
    total.uss += (kib("Private_Clean") + kib("Private_Dirty") + kib("Private_Hugetlb")) / 1024;
    total.dirty += kib("Private_Dirty") / 1024;
  }
  return total;
}

// CPU time in clock ticks (user and system, threads that ended included) of each process of the
// tree, by process id.
function cpuTicks(root) {
  const ticks = new Map();
  for (const pid of tree(root)) {
    const text = readOr(`/proc/${pid}/stat`, "");
    if (!text) continue;
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    ticks.set(pid, Number(fields[11]) + Number(fields[12]));
  }
  return ticks;
}

// CPU ms per minute by role between two readings of cpuTicks; a process that started in between
// counts from nothing, one that ended is left out.
function cpuPerMinute(root, before, after, minutes) {
  const used = Object.fromEntries([...ROLES, "total"].map((name) => [name, 0]));
  for (const [pid, ticks] of after) {
    const ms = ((ticks - (before.get(pid) ?? 0)) * TICK_MS) / minutes;
    used[role(pid, root)] += ms;
    used.total += ms;
  }
  return used;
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
    ...display,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    ...extra,
  };
  env.DBUS_SESSION_BUS_ADDRESS = busAddress;
  for (const name of Object.keys(display)) if (env[name] === undefined) delete env[name];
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
//   idleMs: on the app's page, how long to watch the program's CPU time after the load event.
async function runWebKit(program, args, display, { env: extra = {}, page = "app", idleMs } = {}) {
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
        if (idleMs) {
          const before = cpuTicks(child.pid);
          const watched = sleep(idleMs).then(() => {
            result.cpu = cpuPerMinute(child.pid, before, cpuTicks(child.pid), idleMs / 60000);
          });
          idle = Promise.all([idle, watched]).then(([read]) => read);
        }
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
  // The page's calls go on being printed while the program idles.
  child.stdout.resume();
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
const strayProcesses = () =>
  readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) =>
      /^(WebKitWebProces|WebKitNetworkPr|chromium|tessan)/.test(readOr(`/proc/${pid}/comm`, "")),
    );
const strangers = strayProcesses();
if (strangers.length) {
  console.log(
    `Note: ${strangers.length} other engine or Chromium processes run (${strangers.slice(0, 8).join(", ")}); ` +
      "they share pages with this run's, so its PSS figures are low. Run on a quiet machine.",
  );
}

const display = await displayEnv();
const busAddress = await startBus();
const displayName = process.env.TESSAN_E2E_DISPLAY || "xvfb";

// ---- Soak: the shipped program left on its home screen --------------------------------------

if (soakMinutes !== undefined) {
  const { home, env } = freshEnv(display);
  const child = spawn(SHIPPED, [], { env, stdio: "ignore" });
  const ended = new Promise((done) => child.on("exit", done));
  const started = Date.now();
  const samples = [];
  console.log(`Soak of ${SHIPPED} on ${displayName}, ${soakMinutes} min; the tree's memory, MiB`);
  console.log(
    `${"minute".padStart(8)}${"RSS".padStart(9)}${"USS".padStart(9)}${"dirty".padStart(9)}`,
  );
  for (let minute = 0; minute <= soakMinutes; ++minute) {
    // The first reading once the start is over (the page loaded, its first list and status read).
    await sleep(Math.max(0, started + Math.max(minute, 0.25) * 60000 - Date.now()));
    if (child.exitCode !== null || child.signalCode !== null) {
      console.log("the program ended before the soak did");
      break;
    }
    const read = { minute, ...memory(child.pid) };
    samples.push(read);
    console.log(
      `${String(minute).padStart(8)}` +
        [read.rss, read.uss, read.dirty].map((mib) => fixed(mib).padStart(9)).join(""),
    );
  }
  const at = (minute) => samples.find((read) => read.minute === minute);
  const end = samples.at(-1);
  for (const [label, read] of [
    ["start", samples[0]],
    ["5 min", at(5)],
    ["middle", at(Math.round((end?.minute ?? 0) / 2))],
    ["end", end],
  ]) {
    if (read)
      console.log(
        `${label.padEnd(8)} minute ${read.minute}: RSS ${fixed(read.rss)}  USS ${fixed(read.uss)}  private dirty ${fixed(read.dirty)}`,
      );
  }
  if (at(5) && end && end.minute > 5) {
    console.log(
      `end - 5 min: RSS ${(end.rss - at(5).rss).toFixed(2)} MiB, USS ${(end.uss - at(5).uss).toFixed(2)} MiB, ` +
        `private dirty ${(end.dirty - at(5).dirty).toFixed(2)} MiB`,
    );
  }
  await stop(child, ended, home);
  process.exit(0);
}

// ---- The app's page: start-up and idle memory ----------------------------------------------

// Each row: key, label, and a start of it; a WebKit row's start takes more environment (`more`).
const rows = [
  [
    "tessan",
    "Tessan (its defaults)",
    (d, more, how) => runWebKit(APP, [], d, { env: more, ...how }),
  ],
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
    (d, more, how) => runWebKit(BARE, ["--lean", "about:blank"], d, { env: more, ...how }),
  ],
];
if (compare) {
  const other = join(resolve(compare), "bench/shell/tessan-bench-app");
  rows.splice(1, 0, [
    "compared",
    `Tessan of ${compare}`,
    (d, more, how) => runWebKit(other, [], d, { env: more, ...how }),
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

// Idle: CPU time of each process while the window sits on its page after the load event, one start
// of each row. The program polls the status every second; the floor draws nothing and calls
// nothing. Chromium has no bridge on the app's page, so no poll runs there: not the same work.
// On this build every state read fails, so the page draws nothing after its start; the connected
// row is the app's page in the bare window with a stand-in bridge whose state answer, a connected
// tunnel, never changes (bench/shell/page/connected_shell.js): each poll then draws the home screen.
if (idleMinutes > 0) {
  const idleRows = rows.filter(([key]) => ["tessan", "compared", "floor"].includes(key));
  if (!only || only.includes("connected")) {
    const shell = `--script=${join(ROOT, "bench/shell/page/connected_shell.js")}`;
    idleRows.push([
      "connected",
      "app's page, connected (stand-in)",
      (d, more, how) => runWebKit(BARE, ["--lean", shell, PAGE_URL], d, { env: more, ...how }),
    ]);
  }
  const idle = {};
  for (const [key, , run] of idleRows) {
    idle[key] = (await run(display, {}, { idleMs: idleMinutes * 60000 })).cpu;
  }
  console.log(
    `\nIdle CPU, ms per minute over ${idleMinutes} min after the load event (one start each, ${displayName})`,
  );
  const others = strayProcesses();
  if (others.length) {
    console.log(
      `Note: ${others.length} other engine or Chromium processes run; other work on the machine ` +
        "takes its CPU beside this run's, so compare the rows of this run only.",
    );
  }
  console.log(
    `${"".padEnd(34)}${"total".padStart(9)}${ROLES.map((name) => name.padStart(9)).join("")}`,
  );
  for (const [key, label] of idleRows) {
    const cpu = idle[key];
    console.log(
      `${label.padEnd(34)}${fixed(cpu?.total).padStart(9)}` +
        ROLES.map((name) => fixed(cpu?.[name]).padStart(9)).join(""),
    );
  }
  if (CHROMIUM && (!only || only.includes("chromium"))) {
    console.log("Chromium --app: left out, it has no bridge on the app's page and polls nothing");
  }
  for (const key of ["tessan", "compared", "connected"]) {
    if (!idle[key] || !idle.floor) continue;
    const label = idleRows.find(([row]) => row === key)[1];
    const ratio = idle[key].total / idle.floor.total;
    console.log(`${label} / floor: idle CPU ${Number.isFinite(ratio) ? ratio.toFixed(2) : "—"}`);
  }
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
