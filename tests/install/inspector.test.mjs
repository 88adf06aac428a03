// The packaged program opens no remote inspector, whatever its environment names: with both of
// WebKit's inspector variables set, nothing listens on their ports. The program built for the
// end-to-end tests keeps the variables (its WebDriver works through them) and listens under the
// same conditions, which shows that the check can tell the two apart. Runs on the package
// unpacked by package.sh (TESSAN_INSTALL_ROOT).
import assert from "node:assert/strict";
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
} from "../e2e/driver.mjs";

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

// Starts `program` with both inspector variables on free ports, watches the ports for `watchMs`
// (or until the first listener, when `untilListening`), and ends it. Answers the ports found
// listening and how long the first took.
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
    },
  });
  const ended = new Promise((done) => child.once("exit", done));
  const start = Date.now();
  const found = new Set();
  let firstMs;
  try {
    while (Date.now() - start < watchMs && child.exitCode === null) {
      for (const port of [http, plain]) {
        if (await listening(port)) {
          found.add(port);
          firstMs ??= Date.now() - start;
        }
      }
      if (untilListening && found.size > 0) break;
      await sleep(100);
    }
    assert.equal(child.exitCode, null, `${program} ended early`);
  } finally {
    child.kill("SIGTERM");
    await ended;
    removeTree(home);
  }
  return { found: [...found], firstMs };
}

describe("remote inspector", { timeout: 240000 }, () => {
  // Set by the first test: how long the test build took to listen.
  let listenedMs;

  test(
    "the test build listens where the variables say",
    { skip: missing(TEST_BUILD) },
    async () => {
      const { found, firstMs } = await watchPorts(TEST_BUILD, 60000, true);
      assert.ok(found.length > 0, "the test build opened no inspector");
      listenedMs = firstMs;
    },
  );

  test("the packaged program listens on neither port", async () => {
    assert.ok(ROOT, "TESSAN_INSTALL_ROOT names no unpacked package: run through ctest -L install");
    assert.equal(missing(PACKAGED), undefined);
    // Well past the time the test build needed, so that a listener would have come.
    const watchMs = Math.max(15000, 3 * (listenedMs ?? 5000));
    const { found } = await watchPorts(PACKAGED, watchMs, false);
    assert.deepEqual(found, []);
  });
});
