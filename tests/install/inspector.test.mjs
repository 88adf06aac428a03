// The packaged program opens no remote inspector and keeps its web process sandboxed, whatever its
// environment names: with both of WebKit's inspector variables set, nothing listens on their
// ports, and with the sandbox variable set, the web process still runs in a mount namespace of its
// own (bubblewrap's). The program built for the end-to-end tests keeps the variables (its
// WebDriver works through them) and listens, its web process beside it, under the same
// conditions, which shows that the checks can tell the two apart. Runs on the package unpacked by
// package.sh (TESSAN_INSTALL_ROOT).
import assert from "node:assert/strict";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, test } from "node:test";

import {
  PROGRAM as TEST_BUILD,
  freePort,
  makeHome,
  missing,
  removeTree,
  spawnProgram,
  until,
} from "../support/driver.mjs";

const ROOT = process.env.TESSAN_INSTALL_ROOT;
const PACKAGED = ROOT && join(ROOT, "usr/bin/tessan");

// Whether something accepts connections on the local port.
function listening(port) {
  return new Promise((done) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

const WEB_PROCESS = "WebKitWebProces"; // as the kernel cuts process names, 15 characters

// The engine's web process below `root`, found through /proc (inside its sandbox it is not a
// direct child), or undefined.
function webProcess(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const [, name, parent] = readFileSync(`/proc/${entry}/stat`, "utf8").match(
        /^\d+ \((.*)\) \S (\d+)/s,
      );
      children.set(Number(parent), [
        ...(children.get(Number(parent)) ?? []),
        { pid: Number(entry), name },
      ]);
    } catch {
      // gone meanwhile
    }
  }
  for (const queue = [root]; queue.length > 0; ) {
    for (const child of children.get(queue.shift()) ?? []) {
      if (child.name === WEB_PROCESS) return child.pid;
      queue.push(child.pid);
    }
  }
  return undefined;
}

// Whether the process runs in a mount namespace other than this one's, as the sandbox puts it.
function sandboxed(pid) {
  return readlinkSync(`/proc/${pid}/ns/mnt`) !== readlinkSync("/proc/self/ns/mnt");
}

// Starts `program` with both inspector variables on free ports and the sandbox turned off by its
// variable, watches the ports for `watchMs` (or until the first listener, when `untilListening`),
// and ends it. Answers the ports found listening, how long the first took, and whether the web
// process ran sandboxed.
async function watchPorts(program, watchMs, untilListening) {
  const http = await freePort();
  const plain = await freePort();
  const home = makeHome();
  const child = await spawnProgram({
    program,
    home,
    env: {
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${plain}`,
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
    },
  });
  const ended = new Promise((done) => child.once("exit", done));
  const start = Date.now();
  const found = new Set();
  let firstMs;
  let inSandbox;
  try {
    const web = await until(() => webProcess(child.pid), {
      timeout: 60000,
      message: `${program} started no web process`,
    });
    inSandbox = sandboxed(web);
    while (Date.now() - start < watchMs && child.exitCode === null) {
      for (const port of [http, plain]) {
        if (await listening(port)) {
          found.add(port);
          firstMs ??= Date.now() - start;
        }
      }
      if (untilListening && found.size > 0) break;
      // Sampled over the whole watch: no event tells that a port will never listen, and one
      // that does is seen within a sample.
      await sleep(100);
    }
    assert.equal(child.exitCode, null, `${program} ended early`);
  } finally {
    child.kill("SIGTERM");
    await ended;
    removeTree(home);
  }
  return { found: [...found], firstMs, inSandbox };
}

describe("remote inspector", { timeout: 240000 }, () => {
  // Set by the first test: how long the test build took to listen.
  let listenedMs;

  test(
    "the test build listens where the variables say",
    { skip: missing(TEST_BUILD) },
    async () => {
      const { found, firstMs, inSandbox } = await watchPorts(TEST_BUILD, 60000, true);
      assert.ok(found.length > 0, "the test build opened no inspector");
      assert.equal(inSandbox, false, "the test build's web process ran sandboxed");
      listenedMs = firstMs;
    },
  );

  test("the packaged program listens on neither port, and its web process stays sandboxed", async () => {
    assert.ok(ROOT, "TESSAN_INSTALL_ROOT names no unpacked package: run through ctest -L install");
    assert.equal(missing(PACKAGED), undefined);
    // Well past the time the test build needed, so that a listener would have come.
    const watchMs = Math.max(15000, 3 * (listenedMs ?? 5000));
    const { found, inSandbox } = await watchPorts(PACKAGED, watchMs, false);
    assert.deepEqual(found, []);
    assert.equal(inSandbox, true, "the packaged program's web process ran outside its sandbox");
  });
});
