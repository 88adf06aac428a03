// Large calls against the window: while the page sends one call with a long string, how long do
// small calls made meanwhile take to answer, and how far does the main process's resident memory
// climb? Runs the test shell under its WebDriver on a private Xvfb display, one launch per size.
//   node bench/shell/large_calls.mjs [build dir, default build/release] [MiB...,  default 100 300]
//                                    [--compare=<other build dir>]
// --compare adds, for each size, the calls through the test shell of another build (say, of an
// earlier commit), in the same run.
// The call is made twice: its long string ASCII, then "ж" (two bytes a code unit) of the same size
// in bytes, which grows past a byte a code unit as its parts come.
// The bridge sends a long string in parts of 1 MiB, one POST after another. Baselines from the
// same run: the same body posted whole to the endpoint and refused unread (what the engine itself
// costs to carry it in one request), the same parts posted one after another and each refused
// unread (what the engine costs to carry them back to back: refused at once, they come faster
// than the call's, which are each read and checked before the next is sent, so small calls may
// wait longer behind them), the main process's resident memory before the call, and the
// argument's size.
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const positional = process.argv.slice(2).filter((arg) => !arg.startsWith("--"));
const compare = process.argv
  .find((arg) => arg.startsWith("--compare="))
  ?.slice("--compare=".length);
const build = resolve(positional[0] ?? "build/release");
const sizes = (positional.length > 1 ? positional.slice(1) : ["100", "300"]).map(Number);
process.env.TESSAN_PROGRAM ??= join(build, "tessan");
process.env.TESSAN_TEST_SHELL ??= join(build, "tessan-test-shell");
const { TEST_SHELL, launch, missing } = await import("../../tests/support/driver.mjs");
const { importLink } = await import("../../tests/support/fixtures.mjs");

const MiB = 1 << 20;
// The bridge's part length in UTF-16 code units (core/page_call.hpp PART_UNITS).
const PART = MiB;
const PROFILE = '{"v":5,"name":"bench"}';
const LINK = importLink(PROFILE);

// Resident set figures of one process, in MiB; writing 5 to clear_refs restarts the peak (VmHWM).
const status = (pid) => readFileSync(`/proc/${pid}/status`, "utf8");
const field = (text, name) =>
  Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))[1]) / 1024;
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, "5");

// In the page: small calls one after another while one large call is on its way, the longest of
// which is the window's worst stall as the page sees it. The call is either a bridge call with a
// long string, or the same body posted to the invoke endpoint without the token, whole or in the
// bridge's parts, which it refuses unread: that is the engine's own cost of carrying the body.
function measure(kind, size, link, profile, invoke, part, fill) {
  const shell = window.TessanShell;
  // `size` bytes of UTF-8: as many code units of a one-byte fill, half as many of a two-byte one.
  const units = fill === "a" ? size : size / 2;
  const text = `${fill.repeat(units - link.length - 1)} ${link}`;
  const ping = () => {
    const start = performance.now();
    return shell.invoke("platform", {}).then(() => performance.now() - start);
  };
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const refused = (body) =>
    fetch(invoke, { method: "POST", body }).then((response) => response.status === 403);
  const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));
  const sendParts = async () => {
    for (let start = 0; start < text.length; start += part) {
      if (!(await refused(text.slice(start, start + part)))) return false;
      await yieldToPage();
    }
    return true;
  };
  const send = () => {
    if (kind === "whole refused") return refused(text);
    if (kind === "parts refused") return sendParts();
    return shell.invoke("profile_from_text", { text }).then(
      (answer) => answer === profile,
      (message) => message,
    );
  };
  return (async () => {
    const idle = [];
    for (let i = 0; i < 50; ++i) idle.push(await ping());
    let done = false;
    const start = performance.now();
    const settled = send().then((answer) => {
      done = true;
      return [answer, performance.now() - start];
    });
    const during = [];
    while (!done) during.push(await ping());
    const [answer, total] = await settled;
    return { idle: median(idle), worst: Math.max(...during), pings: during.length, total, answer };
  })();
}

const skip = missing(TEST_SHELL);
if (skip) {
  console.log(`large calls: skipped, ${skip}`);
  process.exit(0);
}

const INVOKE = "tessan://localhost/.tessan/invoke";
const COMPARED = compare && join(resolve(compare), "tessan-test-shell");
const kinds = [
  "whole refused",
  "parts refused",
  "call",
  "call ж",
  ...(COMPARED ? ["call compared", "call ж compared"] : []),
];
const rows = [];
// One launch for each measure, so that what the engine keeps of one body does not hide the next.
for (const mib of sizes) {
  for (const kind of kinds) {
    const program = kind.endsWith(" compared") ? COMPARED : TEST_SHELL;
    const app = await launch({ program });
    try {
      await app.waitForLoad();
      await app.command("POST", "/timeouts", { script: 600000 });
      const pid = app.pid();
      resetPeak(pid);
      const before = field(status(pid), "VmRSS");
      const measured = kind.startsWith("call") ? "call" : kind;
      const fill = kind.includes("ж") ? "\u0436" : "a";
      const result = await app.settle(
        measure,
        measured,
        mib * MiB,
        LINK,
        PROFILE,
        INVOKE,
        PART,
        fill,
      );
      if (result.err) throw new Error(`the page failed: ${result.err}`);
      rows.push({ mib, kind, before, peak: field(status(pid), "VmHWM"), ...result.ok });
    } finally {
      await app.quit();
    }
  }
}

const fixed = (value, digits = 1) => value.toFixed(digits).padStart(8);
console.log(
  "one launch each: the body refused unread whole, then in parts (the engine's own cost), then the call",
);
console.log("stall ratio = worst small call during it / during the whole body refused");
console.log(
  "peak/arg = main process peak RSS / argument size; growth = (peak - before) / argument",
);
console.log('call ж = the call with its long string "ж" of the same size in bytes');
if (COMPARED) console.log(`… compared = the call through ${COMPARED}`);
console.log(
  "size MiB | POST           | answer | total ms | idle ms | worst during ms | pings | RSS before MiB | peak MiB | peak/arg | growth | stall ratio",
);
for (const [i, r] of rows.entries()) {
  const floor = rows.slice(0, i + 1).findLast((row) => row.kind === "whole refused");
  console.log(
    [
      String(r.mib).padStart(8),
      r.kind.padEnd(14),
      String(r.answer === true ? "ok" : r.answer).padStart(6),
      fixed(r.total, 0),
      fixed(r.idle),
      fixed(r.worst),
      String(r.pings).padStart(5),
      fixed(r.before, 0),
      fixed(r.peak, 0),
      fixed(r.peak / r.mib, 2),
      fixed((r.peak - r.before) / r.mib, 2),
      fixed(r.worst / floor.worst, 2),
    ].join(" | "),
  );
}
process.exit(0);
