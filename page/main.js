/*
 * Tessan page controller. Runs the start sequence, keeps the page state,
 * draws the home screen from the native service's state snapshots and
 * handles the user's actions. Every backend call goes through the shell's
 * TessanShell bridge, looked up when called. Sections: shared state and
 * helpers, language, status view, connect switch, update banner, saved
 * connections, profile imports, tunnel helper card, log screen, start.
 */
"use strict";

const POLL_MS = 1000;
const LIST_RETRY_MS = 10000;
const HELPER_REFRESH_MS = 15000;
const CONFIRM_MS = 6000;
const LANGUAGE_KEY = "tessan.language";

// ---- Page state -----------------------------------------------------------

let platform = "";
let platformReady = Promise.resolve();
let busy = false;
let lastSnapshot = null;
let profileList = null;
let listSupported = false;
let reportedExit = "";
let listKey = "";
let listError = "";
let listTriedAt = 0;
let rows = [];

let languageSetting = "auto";
let lang = "en";
let t = (key) => String(key);

// Two-click confirmations: armed connection ids with their timers, and the
// reset button's timer (null while not armed).
const armedRemovals = new Map();
let resetTimer = null;
let helperTimer = null;

// ---- Backend access and the message line ----------------------------------

function $(id) {
  return document.getElementById(id);
}

// Looked up on every call so the shell (or a test's stand-in) can be
// installed at any time before the first call.
async function invoke(command, args) {
  return window.TessanShell.invoke(command, args === undefined ? {} : args);
}

function native(method, args) {
  return invoke("native", { method, args: args === undefined ? {} : args });
}

// Rejections are message strings; anything else (a thrown Error from a
// broken bridge) is shown by its message rather than as "[object ...]".
function errorText(err) {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

function say(text) {
  $("message").textContent = text ? String(text) : "";
}

// ---- Language --------------------------------------------------------------

// A storage that refuses or is missing reads as empty and ignores writes;
// the language choice then lasts only for this page load.
function storedGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storedSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // nothing to do: the choice holds until the page is loaded again
  }
}

function setLanguage(setting) {
  languageSetting = setting;
  lang = TessanI18n.resolve(setting, navigator.language || "en");
  t = TessanI18n.create(lang);
  document.documentElement.setAttribute("lang", lang);
  applyStaticText();
}

function applyStaticText() {
  const attributes = [
    ["data-i18n-placeholder", "placeholder"],
    ["data-i18n-title", "title"],
    ["data-i18n-aria", "aria-label"],
  ];
  for (const element of document.querySelectorAll("[data-i18n]")) {
    element.textContent = t(element.getAttribute("data-i18n"));
  }
  for (const [source, target] of attributes) {
    for (const element of document.querySelectorAll("[" + source + "]")) {
      element.setAttribute(target, t(element.getAttribute(source)));
    }
  }
}

function onLanguageChange() {
  const setting = $("language").value;
  storedSet(LANGUAGE_KEY, setting);
  setLanguage(setting);
  labelResetButton();
  labelHelperRemoveButton();
  refreshHelper();
  drawList();
  if (lastSnapshot) render(lastSnapshot);
}

// ---- Status view -----------------------------------------------------------

async function refresh() {
  let snapshot;
  try {
    snapshot = await native("state");
  } catch (err) {
    say(errorText(err));
    return;
  }
  render(snapshot);
}

function textOf(value) {
  return value === undefined || value === null ? "" : String(value);
}

function render(s) {
  const snap = s && typeof s === "object" ? s : {};
  lastSnapshot = snap;
  const pending = Boolean(snap.hasPendingEnrollment);
  $("toggle").disabled = busy || pending;
  const profilesError = listError || textOf(snap.profilesError);
  drawEnrollmentButton(snap, pending, profilesError);
  drawStatus(snap);
  if (!busy) $("toggle").checked = Boolean(snap.running);
  drawCounters(snap);
  if (textOf(snap.exitAddress)) reportedExit = textOf(snap.exitAddress);
  startListReadWhenDue(snap, pending);
  drawSetup(snap, pending, profilesError);
  drawServer(snap, pending);
  drawRowControls(snap);
}

function drawEnrollmentButton(s, pending, profilesError) {
  const button = $("begin-enrollment");
  button.hidden = Boolean(s.hasProfile || s.running || profilesError);
  button.textContent = t(pending ? "enroll.show" : "enroll.begin");
  if (!pending) {
    $("enrollment-public").hidden = true;
    $("enrollment-request").value = "";
  }
}

function drawStatus(s) {
  const word = textOf(s.status) || "disconnected";
  const key = "status." + word;
  const text = t(key);
  const status = $("status");
  status.textContent = text === key ? word : text;
  status.className = "status " + word;
  $("detail").textContent = detailLine(s, word);
}

function detailLine(s, word) {
  const parts = [];
  const error = textOf(s.error);
  if (word === "waiting_for_network") {
    parts.push(t("detail.waiting"));
  } else if (word === "error") {
    if (!error) parts.push(t("detail.error"));
    else if (platform === "macos") {
      parts.push(t("detail.could_not_connect", { error }));
    } else parts.push(error);
  } else if (word === "not_admitted") {
    parts.push(t("detail.not_admitted"));
  }
  if (s.running && s.inMs > 0) {
    parts.push(t("detail.next_try", { n: Math.ceil(s.inMs / 1000) }));
  }
  if (platform === "macos" && s.killSwitchActive && word !== "connected" && s.running) {
    parts.push(t("detail.kill_blocking"));
  }
  return parts.join(" ");
}

function drawCounters(s) {
  $("up").textContent = TessanLogic.formatBytes(s.bytesUp);
  $("down").textContent = TessanLogic.formatBytes(s.bytesDown);
  $("streams").textContent = String(s.streams ?? 0);
  $("dns").textContent = String(s.dnsQueries ?? 0);
  $("dropped").textContent = String(s.dropped ?? 0);
}

// The key names what the saved connections depend on; a failed macOS read
// is retried at most every 10 s while snapshots keep arriving.
function startListReadWhenDue(s, pending) {
  const key = [Boolean(s.hasProfile), pending, textOf(s.exitAddress), textOf(s.profilesError)].join(
    "|",
  );
  const retryDue = listError && Date.now() - listTriedAt > LIST_RETRY_MS;
  if (key !== listKey || retryDue) {
    listKey = key;
    refreshList();
  }
}

function drawSetup(s, pending, profilesError) {
  const listed = listSupported && profileList !== null && profileList.profiles.length > 0;
  const notice = textOf(s.profilesNotice);
  const state = $("profile-state");
  if (profilesError) state.textContent = t("conn.error", { error: profilesError });
  else if (notice) state.textContent = notice;
  else if (pending) state.textContent = t("enroll.pending");
  else if (s.hasProfile) state.textContent = t("profile.stored");
  else state.textContent = t("profile.none");
  state.hidden = listed && !pending && !profilesError && !notice;
  $("reset-profiles").hidden = !profilesError;
  $("connections").hidden = !listed;
  const forget = $("forget");
  forget.textContent = t(pending ? "enroll.cancel" : "btn.forget_profile");
  forget.hidden = (listSupported && !pending) || Boolean(profilesError);
  let offer = "import.offer";
  if (s.hasProfile) {
    offer = listSupported ? "import.add_to_list" : "import.replace_setup";
  }
  $("import-text").textContent = t(offer);
}

function drawServer(s, pending) {
  let address = "";
  if (!pending && s.hasProfile) {
    address = TessanLogic.exitAddress(listSupported ? profileList : null, reportedExit);
  }
  $("server").hidden = !address;
  $("server-line").textContent = address ? t("server.line", { address }) : "";
}

function drawRowControls(s) {
  const running = Boolean(s.running);
  for (const row of rows) {
    row.radio.disabled = busy || running;
    row.remove.disabled = busy || (running && row.selected);
  }
}

function pollStatus() {
  if (!$("home").hidden) refresh();
}

// ---- Connect switch ----------------------------------------------------------

async function onToggle() {
  const toggle = $("toggle");
  if (busy) return;
  const on = toggle.checked;
  toggle.disabled = true;
  busy = true;
  try {
    if (on) {
      const answer = await native("connect");
      if (answer && answer.denied) {
        say(t("vpn.denied"));
        toggle.checked = false;
      } else {
        say("");
      }
    } else {
      await native("disconnect");
    }
  } catch (err) {
    say(errorText(err));
    toggle.checked = !on;
  }
  busy = false;
  await refresh();
  toggle.disabled = false;
}

// ---- Update banner -----------------------------------------------------------

async function checkUpdate() {
  try {
    const config = await invoke("service_config");
    if (!config || !config.updateConfigured) return;
    const offer = await invoke("check_update");
    if (offer && offer.available) {
      $("update-text").textContent = t("update.available", {
        version: offer.version,
      });
      $("update-banner").hidden = false;
    }
  } catch {
    // offline or no signed offer: no banner and no message
  }
}

async function openUpdate() {
  try {
    await invoke("open_external", { what: "update" });
  } catch (err) {
    say(errorText(err));
  }
}

function dismissUpdate() {
  $("update-banner").hidden = true;
}

// ---- Saved connections -------------------------------------------------------

async function refreshList() {
  await platformReady;
  listTriedAt = Date.now();
  let list = null;
  let failure = "";
  try {
    list = TessanLogic.parseProfileList(await native("listProfiles"));
  } catch (err) {
    failure = errorText(err);
  }
  // macOS always keeps a list: a failed or odd read shows as an empty one,
  // so the Forget button (which would delete everything) never comes back.
  if (platform === "macos") {
    listError = failure;
    if (!list) list = { profiles: [], selected: "" };
  } else {
    listError = "";
  }
  listSupported = list !== null;
  profileList = list;
  if (!list && lastSnapshot && lastSnapshot.hasProfile) {
    if (!lastSnapshot.exitAddress) await readSetupAddress();
  }
  drawList();
  if (lastSnapshot) render(lastSnapshot);
}

async function readSetupAddress() {
  try {
    const setup = await native("hasSetup");
    if (setup && setup.exitAddress) reportedExit = String(setup.exitAddress);
  } catch {
    // no address is shown on one-profile platforms
  }
}

function drawList() {
  $("profile-list").replaceChildren();
  rows = [];
  if (!profileList) return;
  for (const connection of profileList.profiles) {
    $("profile-list").append(connectionRow(connection));
  }
}

function newElement(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function rowButton(key, ariaKey, name) {
  const button = newElement("button", "secondary", t(key));
  button.type = "button";
  button.setAttribute("aria-label", t(ariaKey, { name }));
  return button;
}

function connectionRow(connection) {
  const item = newElement("li");
  const label = newElement("label");
  const radio = newElement("input");
  radio.type = "radio";
  radio.name = "connection";
  radio.value = connection.id;
  radio.checked = connection.selected;
  radio.setAttribute(
    "aria-label",
    t("conn.select", { name: connection.name, address: connection.address }),
  );
  radio.addEventListener("change", () => chooseConnection(connection.id));
  const text = newElement("span", "conn-text");
  text.append(
    newElement("span", "conn-name", connection.name),
    newElement("span", "conn-addr", connection.address),
  );
  label.append(radio, text);

  const rename = rowButton("conn.rename", "conn.rename_aria", connection.name);
  rename.addEventListener("click", () => startRename(item, connection));
  const remove = rowButton("conn.remove", "conn.remove_aria", connection.name);
  // An armed connection keeps saying so after a redraw: its next single
  // click removes it, and the label must not claim otherwise.
  if (armedRemovals.has(connection.id)) {
    remove.textContent = t("conn.remove_confirm");
  }
  remove.addEventListener("click", () => removeConnection(connection));

  item.append(label, rename, remove);
  rows.push({
    id: connection.id,
    radio,
    remove,
    selected: connection.selected,
  });
  return item;
}

async function chooseConnection(id) {
  try {
    await native("selectProfile", { id });
    say("");
  } catch (err) {
    say(errorText(err));
  }
  await refreshList();
}

// The field starts empty unless the user chose the name, so a name that
// only repeats the address is not offered for editing.
function startRename(item, connection) {
  const field = newElement("input");
  field.type = "text";
  field.maxLength = 40;
  field.setAttribute("aria-label", t("conn.rename_field"));
  field.value = connection.customName ? connection.name : "";
  const save = newElement("button", "", t("conn.save_name"));
  save.type = "button";
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      saveName(connection.id, field.value);
    } else if (event.key === "Escape") {
      event.preventDefault();
      refreshList();
    }
  });
  save.addEventListener("click", () => saveName(connection.id, field.value));
  item.replaceChildren(field, save);
  field.focus();
}

async function saveName(id, name) {
  try {
    await native("renameProfile", { id, name });
    say(t("conn.renamed"));
  } catch (err) {
    say(errorText(err));
  }
  await refreshList();
}

function removeButtonOf(id) {
  const row = rows.find((entry) => entry.id === id);
  return row ? row.remove : null;
}

function setRemoveLabel(id, key) {
  const button = removeButtonOf(id);
  if (button) button.textContent = t(key);
}

// The arming belongs to the connection id, not to the button, so it
// survives a redraw of the rows.
async function removeConnection(connection) {
  const id = connection.id;
  if (!armedRemovals.has(id)) {
    setRemoveLabel(id, "conn.remove_confirm");
    say(
      t("conn.remove_warn", {
        name: connection.name,
        address: connection.address,
      }),
    );
    const timer = setTimeout(() => {
      armedRemovals.delete(id);
      setRemoveLabel(id, "conn.remove");
    }, CONFIRM_MS);
    armedRemovals.set(id, timer);
    return;
  }
  clearTimeout(armedRemovals.get(id));
  armedRemovals.delete(id);
  setRemoveLabel(id, "conn.remove");
  try {
    await native("removeProfile", { id });
    say(t("conn.removed"));
  } catch (err) {
    say(errorText(err));
  }
  await refreshList();
  await refresh();
}

// Called after a language change, which puts every static label back.
function labelResetButton() {
  if (resetTimer !== null) {
    $("reset-profiles").textContent = t("conn.reset_confirm");
  }
}

async function resetProfiles() {
  const button = $("reset-profiles");
  if (resetTimer === null) {
    button.textContent = t("conn.reset_confirm");
    say(t("conn.reset_warn"));
    resetTimer = setTimeout(() => {
      resetTimer = null;
      button.textContent = t("conn.reset");
    }, CONFIRM_MS);
    return;
  }
  clearTimeout(resetTimer);
  resetTimer = null;
  button.textContent = t("conn.reset");
  try {
    await native("forgetSetup", { all: true });
    say(t("profile.removed"));
  } catch (err) {
    say(errorText(err));
  }
  listError = "";
  await refreshList();
  await refresh();
}

// ---- Profile imports -----------------------------------------------------------

const PROFILE_FILE_MAX = 65536;
// A sealed profile carries the device profile encrypted for this device.
const SEALED_PROFILE_MAX = 2 * 65536 + 2048;
const SIGNER_FILE_MAX = 80;
const SIGNER_PATTERN = /^[0-9a-fA-F]{64}$/;
// String.fromCharCode takes its bytes as arguments; larger slices risk the
// engine's argument limit on big pictures.
const BASE64_SLICE = 32768;
// The Android shell's camera scanner; other builds refuse these names.
const SCANNER_PERMISSION = "scanner:request_camera";
const SCANNER_SCAN = "scanner:scan";

// The profile waiting behind the import offer banner, empty when none.
let offered = "";

function tunnelBusy() {
  return busy || Boolean(lastSnapshot && lastSnapshot.running);
}

function enrollmentPending() {
  return Boolean(lastSnapshot && lastSnapshot.hasPendingEnrollment);
}

// Resolves true when stored and false when refused with a message; a failed
// saveProfile rejects so that each caller shows its own failure text. The
// field keeps its text unless the import succeeded.
async function saveProfileText(text) {
  const trimmed = textOf(text).trim();
  if (!trimmed) {
    say(t("profile.enter"));
    return false;
  }
  // Importing selects the new connection, so the one in use must be closed.
  if (listSupported && tunnelBusy()) {
    say(t("profile.disconnect"));
    return false;
  }
  let profile;
  try {
    profile = await invoke("profile_from_text", { text: trimmed });
  } catch {
    say(t("profile.enter"));
    return false;
  }
  await native("saveProfile", { profile });
  await importDone();
  return true;
}

// Credentials never stay in the page once the native service holds them.
async function importDone() {
  $("profile-text").value = "";
  say(t("profile.saved"));
  await refreshList();
  await refresh();
}

async function saveFromField() {
  try {
    await saveProfileText($("profile-text").value);
  } catch {
    say(t("profile.failed"));
  }
}

async function scanProfile() {
  try {
    const permission = await invoke(SCANNER_PERMISSION);
    if (!permission || !permission.granted) {
      say(t("camera.permission"));
      return;
    }
    const scanned = await invoke(SCANNER_SCAN, {
      formats: ["QR_CODE"],
      windowed: false,
    });
    await saveProfileText(scanned ? scanned.content : "");
  } catch {
    say(t("profile.failed"));
  }
}

async function importFromClipboard() {
  try {
    await saveProfileText(await invoke("profile_from_clipboard"));
  } catch (err) {
    say(errorText(err));
  }
}

// Clearing the input at once lets the same file fire again next time.
function takeChosenFile(input) {
  const file = input.files && input.files.length ? input.files[0] : null;
  input.value = "";
  return file;
}

function base64OfBytes(bytes) {
  let binary = "";
  for (let at = 0; at < bytes.length; at += BASE64_SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_SLICE));
  }
  return btoa(binary);
}

async function onImageChosen() {
  const file = takeChosenFile($("image-file"));
  if (!file) return;
  try {
    const data = base64OfBytes(new Uint8Array(await file.arrayBuffer()));
    await saveProfileText(await invoke("profile_from_image", { data }));
  } catch (err) {
    say(errorText(err));
  }
}

function beginEnrollment() {
  if (enrollmentPending()) {
    showEnrollment("");
    return;
  }
  say(t("enroll.pin"));
  $("enrollment-signer").click();
}

async function onSignerChosen() {
  const file = takeChosenFile($("enrollment-signer"));
  if (!file) return;
  if (!/\.pub$/i.test(file.name) || file.size > SIGNER_FILE_MAX) {
    say(t("enroll.pin"));
    return;
  }
  let signer;
  try {
    signer = (await file.text()).trim();
  } catch {
    say(t("enroll.failed"));
    return;
  }
  if (!SIGNER_PATTERN.test(signer)) {
    say(t("enroll.pin"));
    return;
  }
  await showEnrollment(signer);
}

// An empty signer asks the native service to show the pending request again.
async function showEnrollment(signer) {
  try {
    const answer = await native("beginEnrollment", { signer });
    const request = textOf(answer && answer.request);
    await refresh();
    const field = $("enrollment-request");
    field.value = request;
    $("enrollment-public").hidden = false;
    field.focus();
    field.select();
    say("");
  } catch {
    say(t("enroll.failed"));
  }
}

// The file's content is the profile (or, while an enrollment is pending, the
// sealed profile the native service opens), so it goes on unchanged: no
// trimming, no recognition, and a byte-order mark stays.
async function onProfileFileChosen() {
  const file = takeChosenFile($("profile-file"));
  if (!file) return;
  if (tunnelBusy()) {
    say(t("profile.disconnect"));
    return;
  }
  const pending = enrollmentPending();
  const limit = pending ? SEALED_PROFILE_MAX : PROFILE_FILE_MAX;
  const refusal = t(pending ? "enroll.file" : "profile.file");
  if (!/\.tessan5$/i.test(file.name) || file.size < 1 || file.size > limit) {
    say(refusal);
    return;
  }
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The file may have changed since it was chosen.
    if (bytes.length < 1 || bytes.length > limit) {
      say(refusal);
      return;
    }
    const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
    await native("saveProfile", { profile: decoder.decode(bytes) });
    await importDone();
  } catch {
    say(t("profile.failed"));
  }
}

// The first profile imports without a question; with one stored the user
// confirms first, so that a web page cannot swap the setup silently.
async function takeOpenedProfile() {
  let profile;
  try {
    profile = await invoke("take_pending_profile");
  } catch {
    return;
  }
  if (!profile) return;
  let setup = null;
  try {
    const answer = await native("hasSetup");
    if (answer && typeof answer === "object") setup = answer;
  } catch {
    // without an answer the profile is offered, never imported silently
  }
  if (setup && setup.hasPendingEnrollment) {
    say(t("enroll.pending"));
    return;
  }
  if (setup && !setup.hasProfile) {
    await importOpened(profile);
    return;
  }
  offered = textOf(profile);
  $("import-offer").hidden = false;
}

async function importOpened(text) {
  try {
    if (await saveProfileText(text)) say(t("import.done"));
  } catch {
    say(t("profile.failed"));
  }
}

async function acceptOffer() {
  const text = offered;
  offered = "";
  $("import-offer").hidden = true;
  await importOpened(text);
}

function declineOffer() {
  offered = "";
  $("import-offer").hidden = true;
}

// Without a list the one profile goes; otherwise only the pending
// enrollment is cancelled, which a list-keeping service never widens.
async function forgetProfile() {
  const pending = enrollmentPending();
  const args = !pending && !listSupported ? { all: true } : {};
  try {
    await native("forgetSetup", args);
  } catch (err) {
    say(errorText(err));
    return;
  }
  say(t(pending ? "enroll.cancelled" : "profile.removed"));
  await refreshList();
  await refresh();
}

function wireImports() {
  $("save").addEventListener("click", saveFromField);
  $("scan").addEventListener("click", scanProfile);
  $("paste-clipboard").addEventListener("click", importFromClipboard);
  $("pick-image").addEventListener("click", () => $("image-file").click());
  $("image-file").addEventListener("change", onImageChosen);
  $("begin-enrollment").addEventListener("click", beginEnrollment);
  $("enrollment-signer").addEventListener("change", onSignerChosen);
  $("pick-profile").addEventListener("click", () => $("profile-file").click());
  $("profile-file").addEventListener("change", onProfileFileChosen);
  $("import-yes").addEventListener("click", acceptOffer);
  $("import-no").addEventListener("click", declineOffer);
  $("forget").addEventListener("click", forgetProfile);
}

async function noticeRetiredLink() {
  try {
    const answer = await native("retiredLinkNotice");
    if (answer && answer.retired) say(t("profile.retired"));
  } catch {
    // the notice is only a courtesy
  }
}

// An opened link arrives as an event where the shell allows subscriptions;
// without them it is only picked up at start.
async function listenForOpenedProfiles() {
  try {
    await window.TessanShell.listen("profile-opened", () => takeOpenedProfile());
  } catch {
    // refused on this build: the start sequence takes the profile instead
  }
}

// ---- Tunnel helper card --------------------------------------------------------

// The last helperStatus answer, so a failed read (or a language change
// followed by one) redraws the last known state rather than "Checking".
let helperReport = null;
let helperRemoveTimer = null;

async function refreshHelper() {
  if (platform !== "macos") return;
  let report;
  try {
    report = await native("helperStatus");
  } catch (err) {
    say(errorText(err));
    if (helperReport) drawHelperText(helperReport);
    return;
  }
  helperReport = report && typeof report === "object" ? report : {};
  drawHelperText(helperReport);
  $("helper-remove").disabled = !helperReport.installed;
  const settings = helperReport.settings;
  if (settings && typeof settings === "object") drawHelperSettings(settings);
}

function drawHelperText(report) {
  const version = textOf(report.installedVersion) || "?";
  let state;
  if (!report.installed) state = t("helper.not_installed");
  else if (!report.reachable) state = t("helper.not_answering", { version });
  else state = t("helper.installed", { version });
  if (report.update) {
    state += " " + t("helper.update", { version: textOf(report.bundledVersion) });
  }
  $("helper-state").textContent = state;
  let label = "btn.reinstall_helper";
  if (!report.installed) label = "btn.install_helper";
  else if (report.update) label = "btn.update_helper";
  $("helper-install").textContent = t(label);
}

function drawHelperSettings(settings) {
  const killSwitch = Boolean(settings.killSwitch);
  $("kill-switch").checked = killSwitch;
  $("allow-lan").checked = Boolean(settings.allowLan);
  $("allow-lan").disabled = !killSwitch;
  $("ks-warning").hidden = killSwitch;
}

// The boxes are redrawn from the helper's own report, so a refused change
// goes back.
async function setSetting(args) {
  try {
    await native("setSettings", args);
  } catch (err) {
    say(errorText(err));
  }
  refreshHelper();
}

async function helperAction(method, done) {
  $("helper-install").disabled = true;
  $("helper-remove").disabled = true;
  say(t("helper.waiting"));
  try {
    await native(method);
    say(t(done));
  } catch (err) {
    say(errorText(err));
  }
  $("helper-install").disabled = false;
  await refreshHelper();
  refresh();
}

// Called after a language change, which puts every static label back: an
// armed button must keep saying that its next click removes.
function labelHelperRemoveButton() {
  if (helperRemoveTimer !== null) {
    $("helper-remove").textContent = t("helper.remove_confirm");
  }
}

function removeHelperClicked() {
  const button = $("helper-remove");
  if (helperRemoveTimer === null) {
    button.textContent = t("helper.remove_confirm");
    say(t("helper.remove_warn"));
    helperRemoveTimer = setTimeout(() => {
      helperRemoveTimer = null;
      button.textContent = t("btn.remove_helper");
    }, CONFIRM_MS);
    return;
  }
  clearTimeout(helperRemoveTimer);
  helperRemoveTimer = null;
  button.textContent = t("btn.remove_helper");
  helperAction("removeHelper", "helper.removed_done");
}

async function openVpnSettings() {
  try {
    await native("openVpnSettings");
  } catch (err) {
    say(errorText(err));
  }
}

function wireHelper() {
  $("helper-install").addEventListener("click", () =>
    helperAction("installHelper", "helper.installed_done"),
  );
  $("helper-remove").addEventListener("click", removeHelperClicked);
  $("kill-switch").addEventListener("change", () =>
    setSetting({ killSwitch: $("kill-switch").checked }),
  );
  $("allow-lan").addEventListener("change", () => setSetting({ allowLan: $("allow-lan").checked }));
  $("vpn-settings").addEventListener("click", openVpnSettings);
}

// ---- Connection log screen -----------------------------------------------------

const LOG_BUTTONS = ["copy-log", "refresh-log", "clear-log", "export-json", "export-csv"];
// Nothing to copy or export while the field is empty.
const LOG_CONTENT_BUTTONS = ["copy-log", "export-json", "export-csv"];

function showLog(show) {
  $("home").hidden = show;
  $("log").hidden = !show;
  if (show) return logAction(loadLog);
  return undefined;
}

// A disabled Refresh button is the only running marker: one action at a
// time, and an opening during one starts no load.
async function logAction(action) {
  if ($("refresh-log").disabled) return;
  for (const id of LOG_BUTTONS) $(id).disabled = true;
  $("log-message").textContent = "";
  try {
    $("log-message").textContent = textOf(await action());
  } catch (err) {
    $("log-message").textContent = errorText(err);
  } finally {
    for (const id of LOG_BUTTONS) $(id).disabled = false;
    if ($("connection-log").value === "") {
      for (const id of LOG_CONTENT_BUTTONS) $(id).disabled = true;
    }
  }
}

async function loadLog() {
  const field = $("connection-log");
  try {
    const answer = await native("connectionLog");
    field.value = JSON.stringify(answer === undefined ? null : answer, null, 2);
    return "";
  } catch (err) {
    field.value = "";
    return t("log.load_failed", { error: errorText(err) });
  }
}

// Putting the log on the clipboard is the native service's work.
async function copyLog() {
  await native("copyConnectionLog");
  return t("log.copied");
}

function exportLog(format) {
  return logAction(async () => {
    const answer = await native("exportTestLog", { format });
    const path = textOf(answer && answer.path);
    return path ? t("log.saved", { path }) : "";
  });
}

// One click: the session records are diagnostics, not credentials.
async function clearLog() {
  await native("clearTestLog");
  $("connection-log").value = "";
  return (await loadLog()) || t("log.cleared");
}

function wireLog() {
  $("open-log").addEventListener("click", () => showLog(true));
  $("back").addEventListener("click", () => showLog(false));
  $("refresh-log").addEventListener("click", () => logAction(loadLog));
  $("copy-log").addEventListener("click", () => logAction(copyLog));
  $("export-json").addEventListener("click", () => exportLog("json"));
  $("export-csv").addEventListener("click", () => exportLog("csv"));
  $("clear-log").addEventListener("click", () => logAction(clearLog));
}

// ---- Start -----------------------------------------------------------------------

async function showVersion() {
  try {
    $("app-version").textContent = textOf(await invoke("app_version"));
  } catch {
    // the version line stays empty
  }
}

function platformWord(answer) {
  return typeof answer === "string" ? answer : "";
}

async function readPlatform() {
  try {
    platform = platformWord(await invoke("platform"));
    document.body.setAttribute("data-platform", platform);
  } catch {
    // no platform-only control shows
  }
}

async function startHelperRefresh() {
  try {
    platform = platformWord(await invoke("platform"));
  } catch {
    return;
  }
  refreshHelper();
  clearInterval(helperTimer);
  helperTimer = setInterval(refreshHelper, HELPER_REFRESH_MS);
}

function wireHome() {
  $("toggle").addEventListener("change", onToggle);
  $("update-open").addEventListener("click", openUpdate);
  $("update-dismiss").addEventListener("click", dismissUpdate);
  $("reset-profiles").addEventListener("click", resetProfiles);
  $("language").addEventListener("change", onLanguageChange);
}

function start() {
  languageSetting = storedGet(LANGUAGE_KEY) || "auto";
  showVersion();
  platformReady = readPlatform();
  wireHome();
  wireImports();
  wireHelper();
  wireLog();
  listenForOpenedProfiles();
  $("language").value = languageSetting;
  setLanguage(languageSetting);
  refresh();
  takeOpenedProfile();
  noticeRetiredLink();
  checkUpdate();
  startHelperRefresh();
  setInterval(pollStatus, POLL_MS);
}

start();
