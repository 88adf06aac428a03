// The macOS tunnel helper card and the Android VPN settings button.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage } = require("./harness.js");

function card(page) {
  return {
    state: page.text("helper-state"),
    install: page.text("helper-install"),
    removeDisabled: page.$("helper-remove").disabled,
  };
}

function boxes(page) {
  return {
    killSwitch: page.$("kill-switch").checked,
    allowLan: page.$("allow-lan").checked,
    lanDisabled: page.$("allow-lan").disabled,
    warning: !page.$("ks-warning").hidden,
  };
}

test("the card drawn from the helper's report", async (t) => {
  const cases = [
    {
      name: "not installed",
      helper: { installed: false },
      state: "Not installed. Connect installs it (one administrator prompt).",
      install: "Install helper",
      removeDisabled: true,
    },
    {
      name: "installed without a version",
      helper: { installed: true, reachable: true },
      state: "Installed, version ?.",
      install: "Reinstall helper",
      removeDisabled: false,
    },
    {
      name: "installed, answering, update",
      helper: {
        installed: true,
        reachable: true,
        installedVersion: "1",
        bundledVersion: "2",
        update: true,
      },
      state: "Installed, version 1. An update (2) is available.",
      install: "Update helper",
      removeDisabled: false,
    },
    {
      name: "installed, not answering",
      helper: { installed: true, reachable: false, installedVersion: "1.4" },
      state: "Installed (1.4) but not answering.",
      install: "Reinstall helper",
      removeDisabled: false,
    },
    {
      name: "not answering without a version, update",
      helper: { installed: true, update: true, bundledVersion: "3" },
      state: "Installed (?) but not answering. An update (3) is available.",
      install: "Update helper",
      removeDisabled: false,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({
        platform: "macos",
        service: { helper: c.helper },
      });
      const { state, install, removeDisabled } = c;
      assert.deepEqual(card(page), { state, install, removeDisabled });
    });
  }
});

test("before the first answer the card is checking; a failure keeps the last drawing", async () => {
  const page = await openPage({
    platform: "macos",
    beforeStart: (shell) => shell.hold("helperStatus"),
  });
  assert.deepEqual(card(page), {
    state: "Checking the helper.",
    install: "Install helper",
    removeDisabled: false,
  });
  page.service.helper.installed = false;
  await page.advance(15000);
  assert.equal(card(page).install, "Install helper");
  assert.equal(card(page).removeDisabled, true);

  page.shell.on("helperStatus", () => Promise.reject("helper gone"));
  await page.advance(15000);
  assert.equal(page.message(), "helper gone");
  assert.equal(card(page).removeDisabled, true);
  assert.match(card(page).state, /^Not installed/);
});

test("kill switch and local network boxes follow the helper's settings", async () => {
  const page = await openPage({
    platform: "macos",
    service: {
      helper: {
        installed: true,
        settings: { killSwitch: false, allowLan: true },
      },
    },
  });
  assert.deepEqual(boxes(page), {
    killSwitch: false,
    allowLan: true,
    lanDisabled: true,
    warning: true,
  });
  // A report without settings leaves the boxes as they are.
  page.service.helper = { installed: true };
  await page.advance(15000);
  assert.equal(boxes(page).warning, true);

  page.service.helper = {
    installed: true,
    settings: { killSwitch: true, allowLan: false },
  };
  await page.advance(15000);
  assert.deepEqual(boxes(page), {
    killSwitch: true,
    allowLan: false,
    lanDisabled: false,
    warning: false,
  });
});

test("a settings change is sent alone and the boxes are redrawn from the helper", async (t) => {
  const cases = [
    { box: "kill-switch", sent: { killSwitch: false } },
    { box: "allow-lan", sent: { allowLan: true } },
  ];
  for (const c of cases) {
    await t.test(c.box, async () => {
      const page = await openPage({ platform: "macos" });
      const reads = page.shell.callsOf("helperStatus").length;
      page.$(c.box).checked = !page.$(c.box).checked;
      page.$(c.box).dispatchEvent(new page.window.Event("change"));
      await page.settle();
      assert.deepEqual(page.shell.callsOf("setSettings").at(-1), c.sent);
      assert.ok(page.shell.callsOf("helperStatus").length > reads);
    });
  }
  await t.test("a refused change goes back", async () => {
    const page = await openPage({ platform: "macos" });
    page.shell.on("setSettings", () => Promise.reject("not allowed"));
    page.$("kill-switch").checked = false;
    page.$("kill-switch").dispatchEvent(new page.window.Event("change"));
    await page.settle();
    assert.equal(page.message(), "not allowed");
    assert.deepEqual(boxes(page), {
      killSwitch: true,
      allowLan: false,
      lanDisabled: false,
      warning: false,
    });
  });
});

test("install: buttons held while it runs, then redrawn from the helper", async () => {
  const page = await openPage({
    platform: "macos",
    service: { helper: { installed: false } },
  });
  const install = page.shell.hold("installHelper");
  await page.click("helper-install");
  await install.called;
  assert.equal(page.$("helper-install").disabled, true);
  assert.equal(page.$("helper-remove").disabled, true);
  assert.equal(page.message(), "Waiting for the administrator prompt.");
  const states = page.shell.callsOf("state").length;
  install.pass();
  await page.settle();
  assert.equal(page.message(), "Helper installed.");
  assert.equal(page.$("helper-install").disabled, false);
  assert.equal(page.$("helper-remove").disabled, false);
  assert.equal(card(page).install, "Reinstall helper");
  assert.equal(page.shell.callsOf("state").length, states + 1);
});

test("a failed install re-enables install; remove waits for a helper answer", async () => {
  const page = await openPage({ platform: "macos" });
  page.shell.on("installHelper", () => Promise.reject("prompt dismissed"));
  const status = page.shell.hold("helperStatus");
  await page.click("helper-install");
  await status.called;
  assert.equal(page.message(), "prompt dismissed");
  assert.equal(page.$("helper-install").disabled, false);
  assert.equal(page.$("helper-remove").disabled, true);
  status.reject("no answer");
  await page.settle();
  assert.equal(page.$("helper-remove").disabled, true);
  await page.advance(15000);
  assert.equal(page.$("helper-remove").disabled, false);
});

test("remove helper takes two clicks within 6 s", async () => {
  const page = await openPage({ platform: "macos" });
  const warn =
    "Removing the helper disconnects the tunnel and removes the kill switch and DNS override.";
  await page.click("helper-remove");
  assert.equal(page.text("helper-remove"), "Click again to remove");
  assert.equal(page.message(), warn);
  assert.equal(page.shell.callsOf("removeHelper").length, 0);

  await page.advance(6000);
  assert.equal(page.text("helper-remove"), "Remove helper");
  await page.click("helper-remove");
  assert.equal(page.shell.callsOf("removeHelper").length, 0);
  assert.equal(page.text("helper-remove"), "Click again to remove");

  await page.advance(5999);
  await page.click("helper-remove");
  assert.equal(page.shell.callsOf("removeHelper").length, 1);
  assert.equal(page.text("helper-remove"), "Remove helper");
  assert.equal(page.message(), "Helper removed.");
  assert.equal(page.$("helper-remove").disabled, true);
  assert.equal(card(page).install, "Install helper");
});

test("an armed remove button keeps its confirm label across a language change", async () => {
  const page = await openPage({ platform: "macos" });
  await page.click("helper-remove");
  await page.choose("language", "ru");
  assert.equal(page.text("helper-remove"), "Нажмите ещё раз, чтобы удалить");
  assert.equal(page.text("helper-state"), "Установлен, версия 1.");
  await page.advance(6000);
  assert.equal(page.text("helper-remove"), "Удалить помощника");
});

test("a language change redraws the last report even when the helper stops answering", async () => {
  const page = await openPage({ platform: "macos" });
  page.shell.on("helperStatus", () => Promise.reject("no answer"));
  await page.choose("language", "ru");
  assert.equal(page.text("helper-state"), "Установлен, версия 1.");
  assert.equal(page.text("helper-install"), "Переустановить помощника");
});

test("the card is read every 15 s on macOS only", async (t) => {
  for (const [platform, reads] of [
    ["macos", 3],
    ["android", 0],
    ["other", 0],
  ]) {
    await t.test(platform, async () => {
      const page = await openPage({ platform });
      await page.advance(30000);
      assert.equal(page.shell.callsOf("helperStatus").length, reads);
    });
  }
});

test("VPN settings button: a failure is shown, a success says nothing", async () => {
  const page = await openPage({ platform: "android" });
  page.$("message").textContent = "before";
  await page.click("vpn-settings");
  assert.equal(page.shell.callsOf("openVpnSettings").length, 1);
  assert.equal(page.message(), "before");
  page.shell.on("openVpnSettings", () => Promise.reject("no settings app"));
  await page.click("vpn-settings");
  assert.equal(page.message(), "no settings app");
});
