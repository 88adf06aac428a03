// Runs the shell benchmark: the benchmark shell and the bare window alternately, several times,
// on a private Xvfb display without a session bus, and prints medians and shell/bare ratios.
//   node bench/shell/run.mjs [build dir, default build/release] [runs, default 5]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";

const build = resolve(process.argv[2] ?? "build/release");
const runs = Number(process.argv[3] ?? 5);
const IDLE_READ_MS = 3000; // after the load event; the page stays idle for 4000 ms
const programs = {
  bare: join(build, "bench/shell/bench-bare-window"),
  shell: join(build, "bench/shell/tessan-bench-shell"),
};

const nowMicros = () => Number(process.hrtime.bigint() / 1000n); // CLOCK_MONOTONIC, like GLib

function children() {
  const map = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(name));
    } catch {
      // gone
    }
  }
  return map;
}

// Proportional set size of a process and all its descendants, in KiB.
function treePss(root) {
  const tree = children();
  let total = 0;
  for (const pending = [root]; pending.length; ) {
    const pid = pending.pop();
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch {
      // gone
    }
    pending.push(...(tree.get(pid) ?? []));
  }
  return total;
}

async function startDisplay() {
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  process.on("exit", () => server.kill());
  const display = await new Promise((done) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(`:${text.trim()}`);
    });
  });
  server.stdio[3].destroy();
  return display;
}

async function once(program, display) {
  const home = mkdtempSync(join(tmpdir(), "tessan-bench-"));
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.TESSAN_AUTOMATION;
  const start = nowMicros();
  const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "ignore"] });
  const ended = new Promise((done) => child.on("exit", done));
  const result = {};
  const rounds = [];
  let pss;
  let previous;
  for await (const line of createInterface({ input: child.stdout })) {
    const [name, time, ...rest] = line.split(" ");
    if (name === "platform") {
      if (previous !== undefined) rounds.push((Number(time) - previous) / 1000);
      previous = Number(time);
    } else if (name === "bench_loaded") {
      result.startup = (Number(time) - start) / 1000;
      pss = sleep(IDLE_READ_MS).then(() => treePss(child.pid));
    } else if (name === "bench_report") {
      Object.assign(result, JSON.parse(rest.join(" ")));
      break;
    }
  }
  result.pss = (await pss) / 1024;
  rounds.sort((a, b) => a - b);
  result.median = rounds[Math.floor(rounds.length / 2)];
  result.p99 = rounds[Math.floor(rounds.length * 0.99)];
  const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
  await ended;
  clearTimeout(timer);
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const display = await startDisplay();
const results = { bare: [], shell: [] };
for (let i = 0; i < runs; ++i) {
  for (const kind of ["bare", "shell"]) results[kind].push(await once(programs[kind], display));
}

// Label, the shell's figure, the bare window's figure.
const rows = [
  ["start-up to load event (ms)", "startup"],
  ["idle PSS of the process tree (MiB)", "pss"],
  ["round trip median (ms)", "median"],
  ["round trip p99 (ms)", "p99"],
  ["10 MiB argument, page to backend and back (ms)", "large"],
  // The shell posts such a call to its own origin: beside the bare window doing a plain POST.
  ["10 MiB argument; bare window by a plain POST (ms)", "large", "largePost"],
];
console.log(`${runs} runs each, medians; ratio = shell / bare window`);
for (const [label, key, bareKey = key] of rows) {
  const bare = median(results.bare.map((r) => r[bareKey]));
  const shell = median(results.shell.map((r) => r[key]));
  console.log(
    `${label.padEnd(52)} shell ${shell.toFixed(3).padStart(9)}   bare ${bare.toFixed(3).padStart(9)}   ratio ${(shell / bare).toFixed(2)}`,
  );
}
process.exit(0);
