// The page policy against a test page that tries everything it forbids.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { TEST_SHELL, launch, missing } from "../support/driver.mjs";
import { POLICY } from "../support/fixtures.mjs";

describe("the page policy", { skip: missing(TEST_SHELL), timeout: 120000 }, () => {
  let app;
  let page;
  before(async () => {
    app = await launch({ program: TEST_SHELL });
    await app.waitForLoad();
    page = await app.waitFor(() => {
      const images = [...document.images];
      if (!window.lateScriptRan || !images.every((image) => image.complete)) return false;
      const color = (id) => getComputedStyle(document.getElementById(id)).color;
      document.getElementById("inline-handler").click();
      return {
        ran: [
          window.ownScriptRan,
          window.lateScriptRan,
          window.inlineScriptRan ?? false,
          window.inlineHandlerRan ?? false,
          window.remoteScriptRan ?? false,
        ],
        colors: [color("own-style"), color("inline-style"), color("inline-attribute")],
        images: images.map((image) => [image.id, image.naturalWidth > 0]),
        violations: window.violations,
      };
    });
  });
  after(() => app?.quit());

  test("runs only the page's own scripts", () => {
    assert.deepEqual(page.ran, [true, true, false, false, false]);
  });

  test("applies only the page's own style sheet", () => {
    assert.equal(page.colors[0], "rgb(0, 128, 0)");
    assert.notEqual(page.colors[1], "rgb(255, 0, 0)");
    assert.notEqual(page.colors[2], "rgb(0, 0, 255)");
  });

  test("shows pictures from its own files and data: URLs only", () => {
    assert.deepEqual(page.images, [
      ["own-image", true],
      ["data-image", true],
      ["remote-image", false],
    ]);
  });

  test("reports each blocked item against the policy it was served with", () => {
    // The engine may report one item more than once (its preload scanner sees it too).
    const seen = new Set(
      page.violations.map(({ directive, blocked }) => `${directive} ${blocked}`),
    );
    assert.deepEqual([...seen].sort(), [
      "img-src http://127.0.0.1:9/remote.png",
      "script-src-attr inline",
      "script-src-elem http://127.0.0.1:9/remote.js",
      "script-src-elem inline",
      "style-src-attr inline",
      "style-src-elem http://127.0.0.1:9/remote.css",
      "style-src-elem inline",
    ]);
    for (const { policy } of page.violations) {
      assert.equal(policy, POLICY);
    }
  });

  test("lets the page connect to the invoke endpoint and nowhere else", async () => {
    // [address, what a POST gets: its status, or null when the policy stops it]
    const cases = [
      ["tessan://localhost/.tessan/invoke", 403], // reached; refused there for want of a token
      ["tessan://localhost/index.html", null],
      ["tessan://localhost/probe.js", null],
      ["tessan://localhost/.tessan/", null],
      ["tessan://localhost/.tessan/invoke/more", null],
      ["tessan://localhost/.tessan/invoker", null],
      ["tessan://other/.tessan/invoke", null],
      ["http://127.0.0.1:9/.tessan/invoke", null],
      ["http://127.0.0.1:9/", null],
    ];
    const seen = await app.settle(async (list) => {
      const results = [];
      for (const [address] of list) {
        // No event marks that no violation is coming: an allowed address is given a second to
        // draw one. One later than that is heard by the next address's listener, whose case
        // then fails on its blocked address.
        const violation = new Promise((done) => {
          const timer = setTimeout(() => done(null), 1000);
          document.addEventListener(
            "securitypolicyviolation",
            (event) => {
              clearTimeout(timer);
              done([event.effectiveDirective, event.blockedURI]);
            },
            { once: true },
          );
        });
        const status = await fetch(address, { method: "POST", body: "x" }).then(
          (response) => response.status,
          () => null,
        );
        results.push([address, status, await violation]);
      }
      return results;
    }, cases);
    assert.deepEqual(
      seen.ok,
      cases.map(([address, status]) => [
        address,
        status,
        status === null ? ["connect-src", address] : null,
      ]),
    );
  });
});
