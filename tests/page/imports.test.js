// Profile imports: pasted text, scan, clipboard, picture, profile file,
// enrollment, the opened link with its offer banner, and Forget.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, TUNNEL_MESSAGE } = require("./harness.js");

const PROFILE = '{"v":5,"name":"first"}';
const SECOND = '{"v":5,"name":"second"}';
const KEY = "0123456789abcdef".repeat(4);
const STORED = {
  profiles: [{ id: "a", name: "Home", address: "1.1.1.1", customName: true }],
  selected: "a",
};

const ENTER = "Paste a Tessan v5 profile or a tessan5:// link.";
const DISCONNECT = "Disconnect before changing the VPN setup.";
const SAVED = "Tessan v5 profile imported.";
const FAILED = "Could not import the Tessan v5 profile.";
const RETRY = "Could not import the opened profile. Press Import to try again.";
const RETRY_RU =
  "Не удалось импортировать открытый профиль. Нажмите «Импортировать», чтобы попробовать снова.";
const PIN = "Choose the operator signing.pub file you have verified.";
const PROFILE_FILE = "Choose a .tessan5 file no larger than 64 KiB.";
const SEALED_FILE = "Choose a sealed .tessan5 file no larger than 130 KiB.";

// A take_pending_profile that hands each given profile over once.
function pendingProfiles(...profiles) {
  return () => (profiles.length ? profiles.shift() : null);
}

function names(page, from = 0) {
  return page.shell.calls
    .slice(from)
    .map((c) => (c.command === "native" ? c.args.method : c.command));
}

async function save(page, text) {
  page.$("profile-text").value = text;
  await page.click("save");
}

test("Save: what reaches the native service and what the field keeps", async (t) => {
  const cases = [
    {
      name: "only spaces and line breaks",
      text: " \n\t\n ",
      message: ENTER,
      called: [],
    },
    {
      name: "no profile in the text",
      text: "hello",
      message: ENTER,
      called: ["profile_from_text"],
    },
    {
      name: "storing refused",
      text: PROFILE,
      on: { saveProfile: () => Promise.reject("bad profile") },
      message: FAILED,
      called: ["profile_from_text", "saveProfile"],
    },
    {
      name: "desktop build",
      platform: "other",
      text: PROFILE,
      message: FAILED,
      called: ["profile_from_text", "saveProfile"],
    },
    {
      name: "list platform while running",
      service: { ...STORED, running: true },
      text: PROFILE,
      message: DISCONNECT,
      called: [],
    },
    {
      name: "one-profile platform while running",
      service: { ...STORED, running: true, keepsList: false },
      text: PROFILE,
      message: SAVED,
      emptied: true,
      called: ["profile_from_text", "saveProfile", "listProfiles", "state"],
    },
    {
      name: "stored",
      text: "\n  " + PROFILE + "  \n",
      message: SAVED,
      emptied: true,
      called: ["profile_from_text", "saveProfile", "listProfiles", "state"],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({
        platform: c.platform || "android",
        service: c.service,
      });
      for (const [name, handler] of Object.entries(c.on || {})) {
        page.shell.on(name, handler);
      }
      const from = page.shell.calls.length;
      await save(page, c.text);
      assert.equal(page.message(), c.message);
      assert.equal(page.$("profile-text").value, c.emptied ? "" : c.text);
      // After a success the new snapshot may start further reads.
      const made = names(page, from);
      assert.deepEqual(c.emptied ? made.slice(0, c.called.length) : made, c.called);
      if (c.called.includes("profile_from_text")) {
        assert.deepEqual(page.shell.callsOf("profile_from_text"), [{ text: c.text.trim() }]);
      }
      if (c.called.includes("saveProfile")) {
        assert.deepEqual(page.shell.callsOf("saveProfile"), [{ profile: c.text.trim() }]);
      }
    });
  }
});

test("Save is refused on a list platform while the switch is busy", async () => {
  const page = await openPage({ platform: "android", service: STORED });
  const connecting = page.shell.hold("connect");
  page.$("toggle").checked = true;
  page.$("toggle").dispatchEvent(new page.window.Event("change"));
  await connecting.called;
  await save(page, PROFILE);
  assert.equal(page.message(), DISCONNECT);
  assert.equal(page.shell.callsOf("profile_from_text").length, 0);
  connecting.pass();
  await page.settle();
});

test("Scan: camera permission, the scanned text and failures", async (t) => {
  const granted = () => ({ granted: true });
  const cases = [
    { name: "permission refused", permission: () => ({ granted: false }) },
    { name: "no permission answer", permission: () => null },
    {
      name: "permission request fails",
      permission: () => Promise.reject("no camera"),
      message: FAILED,
    },
    {
      name: "scan fails",
      permission: granted,
      scan: () => Promise.reject("cancelled"),
      message: FAILED,
    },
    {
      name: "nothing scanned",
      permission: granted,
      scan: () => null,
      message: ENTER,
    },
    {
      name: "a profile scanned",
      permission: granted,
      scan: () => ({ content: PROFILE }),
      message: SAVED,
      stored: [{ profile: PROFILE }],
    },
    {
      name: "storing refused",
      permission: granted,
      scan: () => ({ content: PROFILE }),
      saveProfile: () => Promise.reject("no"),
      message: FAILED,
      stored: [{ profile: PROFILE }],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "android" });
      page.shell.on("scanner:request_camera", c.permission);
      if (c.scan) page.shell.on("scanner:scan", c.scan);
      if (c.saveProfile) page.shell.on("saveProfile", c.saveProfile);
      await page.click("scan");
      assert.equal(page.message(), c.message || "Camera permission is needed to scan.");
      assert.equal(page.shell.callsOf("scanner:scan").length, c.scan ? 1 : 0);
      assert.deepEqual(page.shell.callsOf("saveProfile"), c.stored || []);
    });
  }
});

test("Scan on this build ends in the import failure text", async () => {
  const page = await openPage({ platform: "other" });
  await page.click("scan");
  assert.equal(page.message(), FAILED);
  assert.equal(page.shell.callsOf("scanner:scan").length, 0);
});

test("Clipboard: every rejection is shown as it came", async (t) => {
  const cases = [
    { name: "desktop hint", message: "Use Scan QR code on this device." },
    {
      name: "storing refused",
      clipboard: () => PROFILE,
      saveProfile: () => Promise.reject("profile too large"),
      message: "profile too large",
    },
    { name: "stored", clipboard: () => PROFILE, message: SAVED },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "macos" });
      if (c.clipboard) page.shell.on("profile_from_clipboard", c.clipboard);
      if (c.saveProfile) page.shell.on("saveProfile", c.saveProfile);
      await page.click("paste-clipboard");
      assert.equal(page.message(), c.message);
    });
  }
});

test("Picture: bytes go as standard Base64 built in slices", async () => {
  const page = await openPage({ platform: "macos" });
  const chooser = page.countClicks("image-file");
  await page.click("pick-image");
  assert.equal(chooser.count, 1);

  // Watch the slice size: no conversion step may take more than 32768 bytes.
  const String = page.window.String;
  const fromCharCode = String.fromCharCode;
  let largest = 0;
  String.fromCharCode = function (...codes) {
    largest = Math.max(largest, codes.length);
    return fromCharCode.apply(this, codes);
  };
  const bytes = Buffer.alloc(70001);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 0xff;
  page.shell.on("profile_from_image", () => PROFILE);
  const input = await page.pickFile("image-file", "qr.png", bytes);
  String.fromCharCode = fromCharCode;

  assert.deepEqual(page.shell.callsOf("profile_from_image"), [{ data: bytes.toString("base64") }]);
  assert.ok(largest > 0 && largest <= 32768, "largest slice " + largest);
  assert.equal(input.value, "");
  assert.deepEqual(page.shell.callsOf("saveProfile"), [{ profile: PROFILE }]);
  assert.equal(page.message(), SAVED);
});

test("Picture: the same file fires again, no file does nothing, failures show as they came", async () => {
  const page = await openPage({ platform: "macos" });
  page.shell.on("profile_from_image", () => Promise.reject("No QR code was found in the picture."));
  await page.pickFile("image-file", "qr.png", "PNG");
  await page.pickFile("image-file", "qr.png", "PNG");
  assert.equal(page.shell.callsOf("profile_from_image").length, 2);
  assert.equal(page.message(), "No QR code was found in the picture.");
  await page.pickFile("image-file", null);
  assert.equal(page.shell.callsOf("profile_from_image").length, 2);
  assert.deepEqual(page.shell.callsOf("profile_from_image")[0], {
    data: "UE5H",
  });
});

test("profile file: names, sizes and content", async (t) => {
  const ascii = (n) => "x".repeat(n);
  const cases = [
    { name: "a.tessan5", content: ascii(65536), stored: true },
    { name: "a.tessan5", content: ascii(65537), message: PROFILE_FILE },
    { name: "a.tessan5", content: "", message: PROFILE_FILE },
    {
      name: "a.tessan5",
      pending: true,
      content: ascii(133120),
      stored: true,
    },
    {
      name: "a.tessan5",
      pending: true,
      content: ascii(133121),
      message: SEALED_FILE,
    },
    { name: "a.tessan5", pending: true, content: "", message: SEALED_FILE },
    { name: "HOME.TESSAN5", content: PROFILE, stored: true },
    { name: "home.Tessan5", content: PROFILE, stored: true },
    { name: "home.tessan5.txt", content: PROFILE, message: PROFILE_FILE },
    { name: "home.tessan", content: PROFILE, message: PROFILE_FILE },
    {
      name: "bad.tessan5",
      content: Buffer.from([0x7b, 0xc3, 0x28, 0x7d]),
      message: FAILED,
    },
    {
      name: "cut.tessan5",
      content: Buffer.from([0x7b, 0xe2, 0x82]),
      message: FAILED,
    },
    {
      name: "bom.tessan5",
      content: Buffer.from("\uFEFF" + PROFILE + "\n  ", "utf8"),
      stored: true,
      expected: "\uFEFF" + PROFILE + "\n  ",
    },
    {
      name: "ru.tessan5",
      content: Buffer.from('{"name":"Дом ✓"}', "utf8"),
      stored: true,
      expected: '{"name":"Дом ✓"}',
    },
  ];
  for (const c of cases) {
    const size = Buffer.byteLength(c.content);
    const label = `${c.name}, ${size} bytes${c.pending ? ", pending" : ""}`;
    await t.test(label, async () => {
      const page = await openPage({
        platform: "android",
        service: { pending: Boolean(c.pending) },
      });
      page.$("profile-text").value = "draft";
      const input = await page.pickFile("profile-file", c.name, c.content);
      assert.equal(input.value, "");
      const stored = page.shell.callsOf("saveProfile");
      if (c.stored) {
        const expected = c.expected ?? String(c.content);
        assert.equal(stored.length, 1);
        assert.ok(stored[0].profile === expected, "profile passed unchanged");
        assert.equal(page.message(), SAVED);
        assert.equal(page.$("profile-text").value, "");
      } else {
        assert.deepEqual(stored, []);
        assert.equal(page.message(), c.message);
        assert.equal(page.$("profile-text").value, "draft");
      }
    });
  }
});

test("profile file: refused while the tunnel runs on every platform, failures give one text", async (t) => {
  const cases = [
    {
      name: "list platform running",
      service: { ...STORED, running: true },
      message: DISCONNECT,
      saves: 0,
    },
    {
      name: "one-profile platform running",
      service: { ...STORED, running: true, keepsList: false },
      message: DISCONNECT,
      saves: 0,
    },
    { name: "desktop build", platform: "other", message: FAILED, saves: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({
        platform: c.platform || "android",
        service: c.service,
      });
      await page.pickFile("profile-file", "p.tessan5", PROFILE);
      assert.equal(page.message(), c.message);
      assert.equal(page.shell.callsOf("saveProfile").length, c.saves);
    });
  }
  await t.test("no file chosen", async () => {
    const page = await openPage({ platform: "android" });
    page.$("message").textContent = "before";
    await page.pickFile("profile-file", null);
    assert.equal(page.message(), "before");
  });
});

test("signing key file: what is accepted and passed on", async (t) => {
  const cases = [
    { name: "key.pub", content: KEY + "\n", signer: KEY },
    { name: "key.pub", content: KEY + "\r\n", signer: KEY },
    { name: "KEY.PUB", content: KEY.toUpperCase(), signer: KEY.toUpperCase() },
    { name: "key.pub", content: "  " + KEY + "\t\n", signer: KEY },
    { name: "key.pub", content: KEY + " ".repeat(17) },
    { name: "key.pub", content: KEY.slice(1) },
    { name: "key.pub", content: KEY + "a" },
    { name: "key.pub", content: KEY.slice(1) + "g" },
    { name: "key.txt", content: KEY },
    { name: "key.pub.txt", content: KEY },
  ];
  for (const c of cases) {
    const size = Buffer.byteLength(c.content);
    await t.test(`${c.name}, ${size} bytes`, async () => {
      const page = await openPage({ platform: "android" });
      const input = await page.pickFile("enrollment-signer", c.name, c.content);
      assert.equal(input.value, "");
      const calls = page.shell.callsOf("beginEnrollment");
      if (c.signer) {
        assert.deepEqual(calls, [{ signer: c.signer }]);
        assert.equal(page.$("enrollment-public").hidden, false);
        assert.equal(page.$("enrollment-request").value, "request for " + c.signer);
        assert.equal(page.document.activeElement.id, "enrollment-request");
        assert.equal(page.message(), "");
      } else {
        assert.deepEqual(calls, []);
        assert.equal(page.message(), PIN);
        assert.equal(page.$("enrollment-public").hidden, true);
      }
    });
  }
});

test("enrollment button: choose a key first, or show the pending request", async () => {
  const page = await openPage({ platform: "android" });
  const chooser = page.countClicks("enrollment-signer");
  await page.click("begin-enrollment");
  assert.equal(page.message(), PIN);
  assert.equal(chooser.count, 1);
  assert.deepEqual(page.shell.callsOf("beginEnrollment"), []);

  page.service.pending = true;
  await page.poll();
  assert.equal(page.text("begin-enrollment"), "Show public request");
  await page.click("begin-enrollment");
  assert.equal(chooser.count, 1);
  assert.deepEqual(page.shell.callsOf("beginEnrollment"), [{ signer: "" }]);
  assert.equal(page.$("enrollment-request").value, "request for the pending key");
  assert.equal(page.$("enrollment-public").hidden, false);
});

test("enrollment failures show one text", async () => {
  const page = await openPage({ platform: "other" });
  await page.pickFile("enrollment-signer", "key.pub", KEY);
  assert.equal(page.message(), "Could not prepare the enrollment request.");
  assert.equal(page.$("enrollment-public").hidden, true);
});

test("opened link at start", async (t) => {
  const OFFER = "A Tessan profile was opened. Add it to your saved connections?";
  const cases = [
    {
      name: "nothing stored: imported at once",
      message: "Profile imported.",
      stored: [{ profile: PROFILE }],
      banner: false,
    },
    {
      name: "nothing stored, storing refused: offered for another try",
      on: { saveProfile: () => Promise.reject("no") },
      message: RETRY,
      stored: [{ profile: PROFILE }],
      banner: true,
    },
    {
      name: "enrollment pending: dropped",
      service: { pending: true },
      message: "Waiting for the encrypted profile from your operator.",
      stored: [],
      banner: false,
    },
    {
      name: "profile stored: offered",
      service: STORED,
      message: "",
      stored: [],
      banner: true,
      offer: OFFER,
    },
    {
      name: "no setup answer: offered",
      on: { hasSetup: () => Promise.reject("busy") },
      message: "",
      stored: [],
      banner: true,
      offer: "A Tessan profile was opened. Import it?",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({
        platform: "android",
        service: c.service,
        commands: { take_pending_profile: pendingProfiles(PROFILE) },
        beforeStart(shell) {
          for (const [name, handler] of Object.entries(c.on || {})) {
            shell.on(name, handler);
          }
        },
      });
      assert.equal(page.message(), c.message);
      assert.deepEqual(page.shell.callsOf("saveProfile"), c.stored);
      assert.equal(page.$("import-offer").hidden, !c.banner);
      if (c.offer) assert.equal(page.text("import-text"), c.offer);
      assert.equal(page.$("profile-text").value, "", "the profile never reaches the field");
    });
  }
  await t.test("nothing pending: no setup read", async () => {
    const page = await openPage({ platform: "android" });
    assert.equal(page.shell.callsOf("take_pending_profile").length, 1);
    assert.equal(page.shell.callsOf("hasSetup").length, 0);
    assert.equal(page.$("import-offer").hidden, true);
  });
});

test("a second opened link replaces the offered one, and Import stores it", async () => {
  const page = await openPage({
    platform: "android",
    events: true,
    service: STORED,
    commands: { take_pending_profile: pendingProfiles(PROFILE, SECOND) },
  });
  assert.equal(page.$("import-offer").hidden, false);
  page.shell.emit("profile-opened");
  await page.settle();
  assert.equal(page.$("import-offer").hidden, false);
  assert.deepEqual(page.shell.callsOf("saveProfile"), []);
  await page.click("import-yes");
  assert.equal(page.$("import-offer").hidden, true);
  assert.deepEqual(page.shell.callsOf("saveProfile"), [{ profile: SECOND }]);
  assert.equal(page.message(), "Profile imported.");
});

test("offer banner: Import while running drops the profile, Cancel says nothing", async (t) => {
  const open = (service) =>
    openPage({
      platform: "android",
      service,
      commands: { take_pending_profile: pendingProfiles(PROFILE) },
    });
  await t.test("Import while running", async () => {
    const page = await open({ ...STORED, running: true });
    await page.click("import-yes");
    assert.equal(page.$("import-offer").hidden, true);
    assert.equal(page.message(), DISCONNECT);
    // The offer was taken: nothing is left to import.
    page.service.running = false;
    await page.poll();
    await page.click("import-yes");
    assert.equal(page.message(), ENTER);
    assert.deepEqual(page.shell.callsOf("saveProfile"), []);
  });
  await t.test("Cancel", async () => {
    const page = await open(STORED);
    page.$("message").textContent = "before";
    await page.click("import-no");
    assert.equal(page.$("import-offer").hidden, true);
    assert.equal(page.message(), "before");
    await page.click("import-yes");
    assert.equal(page.message(), ENTER);
  });
});

test("desktop build: a failed Import offers the profile again, never in the field", async () => {
  for (const language of ["en", "ru"]) {
    const page = await openPage({
      platform: "other",
      stored: { "tessan.language": language },
      commands: { take_pending_profile: pendingProfiles(PROFILE) },
    });
    assert.equal(page.$("import-offer").hidden, false);
    page.$("profile-text").value = "draft";
    // Import tries again as often as it is pressed, each time with the profile.
    for (const tries of [1, 2]) {
      await page.click("import-yes");
      assert.equal(page.$("import-offer").hidden, false);
      assert.equal(page.message(), language === "en" ? RETRY : RETRY_RU);
      assert.equal(page.$("profile-text").value, "draft");
      assert.deepEqual(page.shell.callsOf("saveProfile"), Array(tries).fill({ profile: PROFILE }));
    }
    assert.equal(page.global("state").offered, PROFILE);
    // Cancel drops it: nothing is left to import.
    await page.click("import-no");
    assert.equal(page.$("import-offer").hidden, true);
    assert.equal(page.global("state").offered, "");
    await page.click("import-yes");
    assert.equal(page.shell.callsOf("saveProfile").length, 2);
    assert.equal(page.$("profile-text").value, "draft");
  }
});

test("Forget: what is removed and what is said", async (t) => {
  // Deleting the stored profile takes a second click; cancelling a pending
  // enrollment takes one.
  const cases = [
    {
      name: "one-profile platform",
      service: { ...STORED, keepsList: false },
      args: { all: true },
      message: "Profile removed.",
      confirm: true,
    },
    {
      name: "one-profile platform, enrollment pending",
      service: { keepsList: false, pending: true },
      args: {},
      message: "Enrollment cancelled.",
    },
    {
      name: "list platform, enrollment pending",
      service: { ...STORED, pending: true },
      args: {},
      message: "Enrollment cancelled.",
      kept: 1,
    },
    {
      name: "desktop build",
      platform: "other",
      args: { all: true },
      message: TUNNEL_MESSAGE,
      confirm: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({
        platform: c.platform || "android",
        service: c.service,
      });
      assert.equal(page.$("forget").hidden, false);
      if (c.confirm) {
        await page.click("forget");
        assert.deepEqual(page.shell.callsOf("forgetSetup"), []);
        assert.equal(page.text("forget"), "Click again to forget the profile");
      }
      const from = page.shell.calls.length;
      await page.click("forget");
      assert.deepEqual(page.shell.callsOf("forgetSetup"), [c.args]);
      assert.equal(
        page.text("forget"),
        page.service.pending ? "Cancel enrollment" : "Forget profile",
      );
      assert.equal(page.message(), c.message);
      if (c.platform !== "other") {
        assert.deepEqual(names(page, from).slice(0, 3), ["forgetSetup", "listProfiles", "state"]);
        assert.equal(page.service.profiles.length, c.kept || 0);
      }
    });
  }
});

test("Forget asks for a second click within six seconds before deleting", async () => {
  const page = await openPage({ platform: "android", service: { ...STORED, keepsList: false } });
  const forget = page.$("forget");
  await page.click(forget);
  assert.equal(forget.textContent, "Click again to forget the profile");
  assert.equal(
    page.message(),
    "This deletes the stored profile and its keys from this device. You may need a new profile from your operator.",
  );
  await page.poll();
  assert.equal(forget.textContent, "Click again to forget the profile", "a redraw keeps it armed");
  await page.choose("language", "ru");
  assert.equal(forget.textContent, "Нажмите ещё раз, чтобы удалить профиль");
  await page.choose("language", "en");

  await page.advance(5000);
  assert.equal(forget.textContent, "Forget profile");
  await page.click(forget);
  assert.deepEqual(page.shell.callsOf("forgetSetup"), [], "after six seconds it warns again");
  await page.advance(5999);
  await page.click(forget);
  assert.deepEqual(page.shell.callsOf("forgetSetup"), [{ all: true }]);
  assert.equal(page.message(), "Profile removed.");
});

test("an enrollment that begins while Forget is armed is cancelled in one click", async () => {
  const page = await openPage({ platform: "android", service: { ...STORED, keepsList: false } });
  await page.click("forget");
  page.service.pending = true;
  await page.poll();
  assert.equal(page.text("forget"), "Cancel enrollment");
  await page.click("forget");
  assert.deepEqual(page.shell.callsOf("forgetSetup"), [{}]);
  assert.equal(page.message(), "Enrollment cancelled.");
  await page.advance(6000);
  assert.equal(page.text("forget"), "Forget profile", "no stale arming relabels it later");
  await page.click("forget");
  assert.equal(page.shell.callsOf("forgetSetup").length, 1, "the next deletion warns first");
});

test("an arming that ends unused takes its warning off the line, unless the line moved on", async (t) => {
  const WARN =
    "This deletes the stored profile and its keys from this device. You may need a new profile from your operator.";
  const cases = [
    { name: "Forget, untouched", button: "forget", after: "" },
    { name: "Forget, language changed meanwhile", button: "forget", language: true, after: "" },
    { name: "Forget, another outcome since", button: "forget", other: "later", after: "later" },
    { name: "Remove saved connections, untouched", button: "reset-profiles", after: "" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({
        platform: c.button === "forget" ? "android" : "macos",
        service: c.button === "forget" ? { ...STORED, keepsList: false } : STORED,
        beforeStart(shell) {
          // A failed list read on macOS offers the reset button.
          if (c.button !== "forget") shell.on("listProfiles", () => Promise.reject("broken"));
        },
      });
      assert.equal(page.$(c.button).hidden, false);
      await page.click(c.button);
      const warning = page.message();
      if (c.button === "forget") assert.equal(warning, WARN);
      assert.notEqual(warning, "");
      if (c.language) await page.choose("language", "ru");
      if (c.other) page.global("say")(c.other);
      await page.advance(5999);
      assert.equal(page.message(), c.other || warning, "kept while armed");
      await page.advance(1);
      assert.equal(page.message(), c.after);
    });
  }
});

// A paste as the engine delivers it: its text in the event's clipboard data.
function paste(page, text) {
  const event = new page.window.Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", {
    value: { getData: (type) => (type === "text/plain" ? text : "") },
  });
  page.$("profile-text").dispatchEvent(event);
  return event;
}

test("a paste too large for the profile field is cut to what fits, and said so", async () => {
  const LIMIT = 262144;
  const prefix = "tessan5://import/";
  const longestLink = prefix + "A".repeat(Math.ceil((133120 * 4) / 3));
  for (const language of ["en", "ru"]) {
    const page = await openPage({ platform: "other", stored: { "tessan.language": language } });
    const field = page.$("profile-text");
    // The longest import link fits: the engine pastes it.
    const message = page.message();
    assert.equal(paste(page, longestLink).defaultPrevented, false);
    assert.equal(page.message(), message);
    // With words around it, too long for the field to lay out fast, it goes in alone.
    page.shell.on("profile_from_text", (_, { text }) => text.slice(6, -7));
    assert.equal(paste(page, "here: " + longestLink + " thanks").defaultPrevented, true);
    await page.settle();
    assert.ok(field.value === longestLink, "the link went in whole");
    assert.equal(page.message(), page.global("TessanI18n").tables[language]["profile.found"]);
    // 30 MiB: cut at the limit, less what the field keeps outside the selection.
    field.value = "keep" + "x".repeat(10);
    field.setSelectionRange(4, 14);
    const event = paste(page, "y".repeat(30 * 1024 * 1024));
    assert.equal(event.defaultPrevented, true);
    assert.equal(field.value.length, LIMIT);
    assert.ok(field.value.startsWith("keepy"));
    assert.equal(field.selectionStart, LIMIT);
    assert.equal(page.message(), page.global("TessanI18n").tables[language]["profile.cut"]);
  }
});

// The window's own paste (Ctrl+V, Shift+Insert, the menu's Paste) hands the page the clipboard's
// text, already cut to what one paste may bring; the page puts it where the focus is.
test("the window's paste goes where the focus is, fits the profile field, and says a cut", async () => {
  const LIMIT = 262144;
  const page = await openPage({ platform: "other" });
  const paste = page.global("tessanPaste");
  const field = page.$("profile-text");
  const cutText = page.global("TessanI18n").tables.en["profile.cut"];
  const inputs = [];
  field.addEventListener("input", () => inputs.push(field.value.length));

  page.global("document").activeElement?.blur();
  assert.equal(paste("lost", false), false, "no field has the focus");
  assert.equal(field.value, "");

  field.focus();
  field.value = "see  now";
  field.setSelectionRange(4, 4);
  const message = page.message();
  assert.equal(paste("tessan5://import/x", false), true);
  assert.deepEqual([field.value, field.selectionStart], ["see tessan5://import/x now", 22]);
  assert.deepEqual(inputs, [field.value.length], "the page hears the change as input");
  assert.equal(page.message(), message, "nothing cut, nothing said");

  // Cut by the window: said so, though all that came fits.
  field.value = "";
  assert.equal(paste("z".repeat(10), true), true);
  assert.deepEqual([field.value, page.message()], ["z".repeat(10), cutText]);

  // Cut by the page: what the field keeps outside the selection leaves less room.
  page.global("document").getElementById("message").textContent = "";
  field.value = "keep" + "x".repeat(10);
  field.setSelectionRange(4, 14);
  paste("y".repeat(LIMIT), false);
  assert.equal(field.value.length, LIMIT);
  assert.ok(field.value.startsWith("keepy"));
  assert.equal(page.message(), cutText);

  // Read-only and disabled fields take nothing.
  field.value = "";
  field.readOnly = true;
  assert.equal(paste("no", false), false);
  assert.equal(field.value, "");
});

test("fitPaste cuts to the room left and never splits a surrogate pair", () => {
  const { fitPaste } = require("./harness.js").loadLibrary("logic.js").TessanLogic;
  const cases = [
    { text: "abc", length: 0, selected: 0, limit: 3, out: "abc", cut: false },
    { text: "abcd", length: 0, selected: 0, limit: 3, out: "abc", cut: true },
    { text: "abcd", length: 5, selected: 5, limit: 3, out: "abc", cut: true },
    { text: "abcd", length: 9, selected: 0, limit: 3, out: "", cut: true },
    { text: "a\u{1F600}b", length: 0, selected: 0, limit: 2, out: "a", cut: true },
    { text: "a\u{1F600}b", length: 0, selected: 0, limit: 3, out: "a\u{1F600}", cut: true },
    { text: undefined, length: 0, selected: 0, limit: 3, out: "", cut: false },
  ];
  for (const c of cases) {
    assert.deepEqual(fitPaste(c.text, c.length, c.selected, c.limit), { text: c.out, cut: c.cut });
  }
});

// A drag as the engine delivers it: `files` (made of [name, content, type]) or, without files,
// `text`.
function dragEvent(page, type, { files = [], text = "" } = {}) {
  const { window } = page;
  const event = new window.Event(type, { bubbles: true, cancelable: true });
  const list = files.map(
    ([name, content, mime]) => new window.File([content], name, { type: mime }),
  );
  Object.defineProperty(event, "dataTransfer", {
    value: {
      types: list.length ? ["Files"] : ["text/plain"],
      files: list,
      dropEffect: "none",
      getData: (kind) => (kind === "text/plain" ? text : ""),
    },
  });
  return event;
}

async function drop(page, target, drag) {
  const element = typeof target === "string" ? page.$(target) : target;
  const event = dragEvent(page, "drop", drag);
  element.dispatchEvent(event);
  await page.settle();
  return event;
}

test("a file dropped on the home screen goes the way its button would", async (t) => {
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47]);
  const cases = [
    { name: "profile file", files: [["office.tessan5", PROFILE]], saved: PROFILE, message: SAVED },
    { name: "name in capitals", files: [["OFFICE.TESSAN5", PROFILE]], saved: PROFILE },
    { name: "too large", files: [["big.tessan5", "x".repeat(65537)]], message: PROFILE_FILE },
    {
      name: "sealed, while pending",
      service: { pending: true },
      files: [["sealed.tessan5", "x".repeat(133120)]],
      saved: "x".repeat(133120),
    },
    { name: "while running", service: { running: true }, files: [["a.tessan5", PROFILE]] },
    {
      name: "not UTF-8",
      files: [["bad.tessan5", Buffer.from([0x7b, 0xc3, 0x28, 0x7d])]],
      message: FAILED,
    },
    { name: "PNG picture", files: [["qr.png", png, "image/png"]], picture: true, saved: PROFILE },
    { name: "JPEG by its name", files: [["QR.JPG", png, ""]], picture: true, saved: PROFILE },
    { name: "other file", files: [["notes.txt", "hello", "text/plain"]], message: PROFILE_FILE },
    {
      name: "other file, while pending",
      service: { pending: true },
      files: [["notes.txt", "hello"]],
      message: SEALED_FILE,
    },
    {
      name: "the first of two",
      files: [
        ["a.tessan5", PROFILE],
        ["b.tessan5", SECOND],
      ],
      saved: PROFILE,
    },
    {
      name: "onto the profile field",
      on: "profile-text",
      files: [["a.tessan5", PROFILE]],
      saved: PROFILE,
    },
    { name: "onto a button", on: "save", files: [["a.tessan5", PROFILE]], saved: PROFILE },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage({ platform: "android", service: c.service });
      page.shell.on("profile_from_image", () => PROFILE);
      page.$("profile-text").value = "draft";
      page.$("message").textContent = "";
      const event = await drop(page, c.on || "home", { files: c.files });
      assert.equal(event.defaultPrevented, true, "the engine inserts no path");
      const images = page.shell.callsOf("profile_from_image");
      assert.equal(images.length, c.picture ? 1 : 0);
      if (c.picture) assert.deepEqual(images[0], { data: png.toString("base64") });
      const saved = page.shell.callsOf("saveProfile");
      assert.deepEqual(saved, c.saved === undefined ? [] : [{ profile: c.saved }]);
      const expected = c.message ?? (c.saved === undefined ? DISCONNECT : SAVED);
      assert.equal(page.message(), expected);
      assert.equal(page.$("profile-text").value, c.saved === undefined ? "draft" : "");
    });
  }
});

test("dropped text stays text, and files dropped on the log screen do nothing", async () => {
  const page = await openPage({ platform: "android" });
  const field = page.$("profile-text");
  const text = await drop(page, field, { text: "tessan5://import/x" });
  assert.equal(text.defaultPrevented, false, "the engine drops the text into the field");
  await page.click("open-log");
  const onLog = await drop(page, "log", { files: [["a.tessan5", PROFILE]] });
  assert.equal(onLog.defaultPrevented, false);
  assert.deepEqual(page.shell.callsOf("saveProfile"), []);
  assert.deepEqual(page.shell.callsOf("profile_from_text"), []);
});

test("the drop target shows while files are dragged over the home screen", async () => {
  const page = await openPage({ platform: "android" });
  const hint = page.$("drop-hint");
  const files = { files: [["a.tessan5", PROFILE]] };
  const send = (target, type, drag = files) => {
    const event = dragEvent(page, type, drag);
    page.$(target).dispatchEvent(event);
    return event;
  };
  send("home", "dragenter", { text: "words" });
  assert.equal(send("home", "dragover", { text: "words" }).defaultPrevented, false);
  assert.equal(hint.hidden, true, "dragged text shows no target");
  // Entering a child before leaving its parent, as the engine sends them.
  send("home", "dragenter");
  send("save", "dragenter");
  send("home", "dragleave");
  assert.equal(hint.hidden, false);
  const over = send("save", "dragover");
  assert.equal(over.defaultPrevented, true);
  assert.equal(over.dataTransfer.dropEffect, "copy");
  send("save", "dragleave");
  assert.equal(hint.hidden, true, "left the page");
  send("home", "dragenter");
  assert.equal(hint.hidden, false);
  await drop(page, "home", files);
  assert.equal(hint.hidden, true, "gone with the drop");
  assert.equal(
    page.text("drop-hint").trim(),
    "Drop a .tessan5 file or a picture of a QR code to import it",
  );
});

test("text that is not plain ASCII goes into the profile field only as long as it lays out fast", async (t) => {
  const MIXED = 1024;
  const mixed = (n) => "a\u05d0".repeat(n / 2);
  const longProfile = '{"n":"' + mixed(3000) + '"}';
  const cases = [
    { name: "short mixed text", text: mixed(MIXED), engine: true },
    {
      name: "long mixed text, no profile",
      text: mixed(40000),
      field: mixed(MIXED),
      key: "profile.cut_shown",
    },
    {
      name: "long mixed text holding a plain profile",
      text: "\u05d0".repeat(5000),
      found: PROFILE,
      field: PROFILE,
      key: "profile.found",
    },
    {
      name: "a long profile that is not plain ASCII, as its link",
      text: longProfile,
      field: "tessan5://import/" + Buffer.from(longProfile).toString("base64url"),
      key: "profile.found",
    },
    {
      name: "plain text after mixed text in the field",
      before: "\u05d0",
      text: "x".repeat(MIXED),
      field: "\u05d0" + "x".repeat(MIXED - 1),
      key: "profile.cut_shown",
    },
  ];
  for (const way of ["paste event", "window paste", "drop"]) {
    for (const c of cases) {
      await t.test(`${way}: ${c.name}`, async () => {
        const page = await openPage({ platform: "other", stored: { "tessan.language": "ru" } });
        if (c.found) page.shell.on("profile_from_text", () => c.found);
        const field = page.$("profile-text");
        field.value = c.before || "";
        field.focus();
        field.setSelectionRange(field.value.length, field.value.length);
        page.$("message").textContent = "";
        let engine;
        if (way === "paste event") engine = !paste(page, c.text).defaultPrevented;
        else if (way === "drop")
          engine = !(await drop(page, field, { text: c.text })).defaultPrevented;
        else page.global("tessanPaste")(c.text, false);
        await page.settle();
        if (c.engine) {
          if (way !== "window paste") assert.equal(engine, true, "left to the engine");
          else assert.equal(field.value, c.text);
          assert.equal(page.message(), "");
          return;
        }
        assert.equal(engine ?? false, false);
        assert.equal(field.value.length, c.field.length);
        assert.ok(field.value === c.field, "the field holds what it can lay out");
        assert.equal(page.message(), page.global("TessanI18n").tables.ru[c.key]);
      });
    }
  }
});

test("planPaste holds each kind of text to its own limit, the slower kind of text and field", () => {
  const { planPaste, droppedFileKind } =
    require("./harness.js").loadLibrary("logic.js").TessanLogic;
  const limits = { unbroken: 10, ascii: 6, mixed: 4 };
  const cases = [
    { text: "abcdefghij", value: "", selected: 0, out: "abcdefghij", cut: false, recognise: false },
    { text: "abcdefghijk", value: "", selected: 0, out: "abcdefghij", cut: true, recognise: false },
    {
      text: "\u0416\u0416\u0416\u0416",
      value: "",
      selected: 0,
      out: "\u0416\u0416\u0416\u0416",
      cut: false,
      recognise: false,
    },
    {
      text: "\u0416\u0416\u0416\u0416\u0416",
      value: "",
      selected: 0,
      out: "\u0416\u0416\u0416\u0416",
      cut: true,
      recognise: true,
    },
    { text: "abc", value: "\u05d0b", selected: 0, out: "ab", cut: true, recognise: true },
    { text: "a b c d", value: "", selected: 0, out: "a b c ", cut: true, recognise: true },
    { text: "a\tb\nc", value: "", selected: 0, out: "a\tb\nc", cut: false, recognise: false },
    { text: "abcdefg", value: "x\ny", selected: 3, out: "abcdef", cut: true, recognise: true },
    { text: "abc", value: "\u05d0b", selected: 2, out: "abc", cut: false, recognise: false },
  ];
  for (const c of cases) {
    assert.deepEqual(planPaste(c.text, c.value, c.selected, limits), {
      text: c.out,
      cut: c.cut,
      recognise: c.recognise,
    });
  }
  const kinds = [
    ["a.tessan5", "", "profile"],
    ["a.TESSAN5", "application/octet-stream", "profile"],
    ["a.tessan5.png", "image/png", "picture"],
    ["shot", "image/jpeg", "picture"],
    ["shot.jpeg", "", "picture"],
    ["shot.gif", "image/gif", "refused"],
    ["a.tessan", "", "refused"],
  ];
  for (const [name, type, kind] of kinds) assert.equal(droppedFileKind(name, type), kind, name);
});

test("the window's file chooser learns which input opened it, in the page's language", async (t) => {
  const cases = [
    {
      button: "pick-profile",
      input: "profile-file",
      en: ["Import a Tessan profile", "Tessan profiles (.tessan5)"],
      ru: ["Импорт профиля Tessan", "Профили Tessan (.tessan5)"],
      suffixes: ["tessan5"],
      types: [],
    },
    {
      button: "begin-enrollment",
      input: "enrollment-signer",
      en: ["Choose the operator's signing key", "Signing keys (.pub)"],
      ru: ["Выбор ключа подписи оператора", "Ключи подписи (.pub)"],
      suffixes: ["pub"],
      types: [],
    },
    {
      button: "pick-image",
      input: "image-file",
      en: ["Choose a picture of a QR code", "Pictures (PNG, JPEG)"],
      ru: ["Выбор снимка QR-кода", "Изображения (PNG, JPEG)"],
      suffixes: ["png", "jpg", "jpeg"],
      types: ["image/png", "image/jpeg"],
    },
  ];
  for (const c of cases) {
    await t.test(c.button, async () => {
      const page = await openPage({ platform: "macos" });
      const asked = page.global("tessanChooser");
      assert.equal(asked(), null, "no chooser opened yet");
      const opened = page.countClicks(c.input);
      for (const language of ["en", "ru"]) {
        await page.choose("language", language);
        await page.click(c.button);
        // Read as the window reads it, across from the page's world.
        assert.deepEqual(JSON.parse(JSON.stringify(asked())), {
          title: c[language][0],
          filter: c[language][1],
          suffixes: c.suffixes,
          types: c.types,
        });
      }
      assert.equal(opened.count, 2);
    });
  }
});
