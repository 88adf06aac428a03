// The program's rendering defaults as its engine processes see them: software rendering unless
// the environment names a renderer or a compositing mode, which the program then leaves alone.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { describe, test } from "node:test";

import { launch, missing } from "../support/driver.mjs";

// The environment of the program's web process: it inherits the program's own after the program
// has set its defaults, which /proc/<program>/environ (the one it was started with) does not show.
function webProcessEnvironment(root) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(name)]);
    } catch {
      // gone
    }
  }
  for (const pending = [root]; pending.length; ) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      const entries = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean);
      return Object.fromEntries(entries.map((entry) => entry.split(/=(.*)/s, 2)));
    } catch {
      // gone
    }
  }
  throw new Error("no web process under the program");
}

const webglAvailable = () =>
  Boolean(document.createElement("canvas").getContext("webgl")) ||
  Boolean(document.createElement("canvas").getContext("webgl2"));

// Variables a caller's own environment might hold; undefined leaves them out of the program's.
const NO_CHOICE = Object.fromEntries(
  [
    "GSK_RENDERER",
    "WEBKIT_DISABLE_COMPOSITING_MODE",
    "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_DISABLE_DMABUF_RENDERER",
    "WEBKIT_FORCE_DMABUF_RENDERER",
    "GDK_DEBUG",
  ].map((name) => [name, undefined]),
);

describe("rendering defaults", { skip: missing() }, () => {
  test("without a choice in the environment, GTK draws with cairo and the web view has no GL", async () => {
    const app = await launch({ env: NO_CHOICE });
    try {
      await app.waitForLoad();
      const env = webProcessEnvironment(app.pid());
      assert.equal(env.GSK_RENDERER, "cairo");
      assert.equal(env.WEBKIT_DISABLE_DMABUF_RENDERER, "1");
      assert.equal(env.GDK_DEBUG, "gl-disable");
      assert.equal(await app.execute(webglAvailable), false);
      // The switch still animates: a transition moves its knob, with frames drawn on the way.
      const run = await app.settle(async () => {
        const input = document.getElementById("toggle");
        input.disabled = false;
        input.checked = !input.checked;
        const transition = document
          .getAnimations()
          .find((animation) => animation.transitionProperty === "transform");
        if (!transition) return { transition: false };
        let frames = 0;
        let finished = false;
        const count = () => {
          frames += 1;
          if (!finished) requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
        await transition.finished;
        finished = true;
        const knob = document.querySelector(".switch span");
        return {
          transition: true,
          frames,
          end: new DOMMatrix(getComputedStyle(knob, "::before").transform).m41,
        };
      });
      assert.equal(run.ok.transition, true);
      assert.ok(run.ok.frames > 0, `frames ${run.ok.frames}`);
      assert.equal(run.ok.end, 28);
    } finally {
      await app.quit();
    }
  });

  test("a renderer and compositing mode set by the user are kept as they are", async () => {
    const app = await launch({
      env: { ...NO_CHOICE, GSK_RENDERER: "gl", WEBKIT_FORCE_COMPOSITING_MODE: "1" },
    });
    try {
      await app.waitForLoad();
      const env = webProcessEnvironment(app.pid());
      assert.equal(env.GSK_RENDERER, "gl");
      assert.equal(env.WEBKIT_FORCE_COMPOSITING_MODE, "1");
      assert.equal(env.WEBKIT_DISABLE_DMABUF_RENDERER, undefined);
      assert.equal(env.GDK_DEBUG, undefined);
    } finally {
      await app.quit();
    }
  });
});
