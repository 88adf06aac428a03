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
  if (
    platform === "macos" &&
    s.killSwitchActive &&
    word !== "connected" &&
    s.running
  ) {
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
  const key = [
    Boolean(s.hasProfile),
    pending,
    textOf(s.exitAddress),
    textOf(s.profilesError),
  ].join("|");
  const retryDue = listError && Date.now() - listTriedAt > LIST_RETRY_MS;
  if (key !== listKey || retryDue) {
    listKey = key;
    refreshList();
  }
}

function drawSetup(s, pending, profilesError) {
  const listed =
    listSupported && profileList !== null && profileList.profiles.length > 0;
  const notice = textOf(s.profilesNotice);
  const state = $("profile-state");
  if (profilesError)
    state.textContent = t("conn.error", { error: profilesError });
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
    address = TessanLogic.exitAddress(
      listSupported ? profileList : null,
      reportedExit,
    );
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
// The import flows (text, scan, clipboard, picture, file, enrollment,
// Forget, the opened-link offer) are added here.

// Takes an opened link's profile and imports or offers it. Not built yet:
// until then it leaves the pending profile with the backend untouched.
async function takeOpenedProfile() {}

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
    await window.TessanShell.listen("profile-opened", () =>
      takeOpenedProfile(),
    );
  } catch {
    // refused on this build: the start sequence takes the profile instead
  }
}

// ---- Tunnel helper card --------------------------------------------------------

// Redraws the helper card on macOS from native helperStatus. Not built
// yet: the card keeps its "Checking the helper." line until then, and on
// other platforms there is nothing to draw.
async function refreshHelper() {}

// ---- Connection log screen -----------------------------------------------------
// The log screen's handlers are added here.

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
