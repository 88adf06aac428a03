// The packaged program lets no WebDriver in, even when its environment asks for automation and
// names an inspector server: the driver gets no session. The program built for the end-to-end
// tests, from the same sources, gets one under the same conditions, which shows that the check
// can tell the two apart. Runs on the package unpacked by package.sh (TESSAN_INSTALL_ROOT).
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, test } from "node:test";

import { NoSession, PROGRAM as TEST_BUILD, launch, missing } from "../support/driver.mjs";

const ROOT = process.env.TESSAN_INSTALL_ROOT;
const PACKAGED = ROOT && join(ROOT, "usr/bin/tessan");

// Both variables reached the program: the one the test build obeys, and the address the driver
// hands every program it starts, where the engine listens for it.
function assertAsked(environment) {
  assert.equal(environment?.TESSAN_AUTOMATION, "1");
  assert.match(environment?.WEBKIT_INSPECTOR_SERVER ?? "", /^127\.0\.0\.1:\d+$/);
}

describe("WebDriver sessions", { timeout: 180000 }, () => {
  // Set by the first test: how long the test build took to grant its session.
  let granted;

  test("the test build grants one", { skip: missing(TEST_BUILD) }, async () => {
    const start = Date.now();
    const app = await launch({ program: TEST_BUILD });
    granted = Date.now() - start;
    try {
      assertAsked(app.environment());
      await app.waitForLoad();
      assert.equal(await app.execute(() => location.href), "tessan://localhost/index.html");
    } finally {
      await app.quit();
    }
  });

  test("the packaged program grants none", async () => {
    assert.ok(ROOT, "TESSAN_INSTALL_ROOT names no unpacked package: run through ctest -L install");
    assert.equal(missing(PACKAGED), undefined);
    // Well past the time the test build needed, so that a session would have come.
    const sessionTimeout = Math.max(15000, 3 * (granted ?? 5000));
    await assert.rejects(launch({ program: PACKAGED, sessionTimeout }), (error) => {
      assert.ok(error instanceof NoSession, error.message);
      assertAsked(error.environment);
      return true;
    });
  });
});
