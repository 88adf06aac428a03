// The command line's import link reaching the page through take_pending_profile.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { TEST_SHELL, launch, missing } from "../support/driver.mjs";
import { importLink } from "../support/fixtures.mjs";

const PROFILE = '{"v":5,"name":"e2e ✓"}';
const LINK = importLink(PROFILE);

describe("a start-up import link", { skip: missing(TEST_SHELL), timeout: 120000 }, () => {
  const cases = [
    { name: "the link alone: the page takes its profile once", args: [LINK], first: PROFILE },
    { name: "the link and a second argument: nothing", args: [LINK, "second"], first: null },
    { name: "a file path: nothing", args: ["/tmp/profile.tessan5"], first: null },
  ];
  for (const { name, args, first } of cases) {
    test(name, async () => {
      const app = await launch({ program: TEST_SHELL, args });
      try {
        await app.waitForLoad();
        assert.deepEqual(await app.invoke("take_pending_profile"), { ok: first });
        assert.deepEqual(await app.invoke("take_pending_profile"), { ok: null });
      } finally {
        await app.quit();
      }
    });
  }
});
