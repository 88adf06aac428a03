/*
 * Tessan page controller. Runs the start sequence, keeps the page state in
 * `state`, draws the home screen from the native service's state snapshots
 * and handles the user's actions; the decisions it draws from are in the
 * logic script. Every backend call goes through the shell's TessanShell
 * bridge, looked up when called. Sections: constants, elements and state,
 * shared helpers, language, status view, connect switch, update banner,
 * saved connections, profile imports, tunnel helper card, log screen,
 * start.
 */
"use strict";

const POLL_MS = 1000;
const HELPER_REFRESH_MS = 15000;
const CONFIRM_MS = 6000;
// Pixels between a focused control and the pinned message line above which it is kept, room
// for its focus ring.
const FOCUS_CLEARANCE = 6;
const LANGUAGE_KEY = "tessan.language";
// String.fromCharCode takes its bytes as arguments; larger slices risk the
// engine's argument limit on big pictures.
const BASE64_SLICE = 32768;
// The most the profile field takes from one paste or drop, in UTF-16 code
// units: the longest import link (a 133120-byte profile in base64url after
// its prefix, 177511 characters) with room for text around it. The engine's
// text field stalls for minutes on tens of megabytes.
const PROFILE_FIELD_LIMIT = 262144;
// Less of other text, by its kind (TessanLogic.textKind), so that the field
// lays it out within a second: measured in the window, ASCII with a tab
// every other character took 0.76 s at 131072 units (1.4 s at 262144);
// mixed-direction letters in one unbroken line ("a\u05d0" repeated) took
// 0.08 s at 1024 units, 0.4 s at 2048 and 23 s at 8192. Longer text of
// those kinds goes in only as the profile found in it.
const SPACED_FIELD_LIMIT = 131072;
const MIXED_FIELD_LIMIT = 1024;
const PASTE_LIMITS = {
  unbroken: PROFILE_FIELD_LIMIT,
  ascii: SPACED_FIELD_LIMIT,
  mixed: MIXED_FIELD_LIMIT,
};
const IMPORT_LINK_PREFIX = "tessan5://import/";
// The Android shell's camera scanner; other builds refuse these names.
const SCANNER_PERMISSION = "scanner:request_camera";
const SCANNER_SCAN = "scanner:scan";
const LOG_BUTTONS = ["copyLog", "refreshLog", "clearLog", "exportJson", "exportCsv"];
// Nothing to copy or export while the log field is empty.
const LOG_CONTENT_BUTTONS = ["copyLog", "exportJson", "exportCsv"];
// What `attempt` resolves with after a failure it has shown; no answer of a
// call can be equal to it.
const FAILED = Symbol("failed");
// The class that moves a message line's new text into place.
const FRESH_MESSAGE = "fresh";
const { textOf } = TessanLogic;

// ---- Elements and page state ----------------------------------------------

// Every element the page drives, by id. The map `el` holds each under the
// lower camel case form of its id (profile-text as el.profileText).
const ELEMENT_IDS = [
  "home",
  "home-title",
  "app-version",
  "update-banner",
  "update-text",
  "update-open",
  "update-dismiss",
  "import-offer",
  "import-text",
  "import-yes",
  "import-no",
  "status",
  "detail",
  "server",
  "server-line",
  "toggle",
  "up",
  "down",
  "streams",
  "dns",
  "dropped",
  "profile-state",
  "reset-profiles",
  "connections",
  "profile-list",
  "profile-text",
  "save",
  "scan",
  "paste-clipboard",
  "pick-image",
  "begin-enrollment",
  "pick-profile",
  "forget",
  "image-file",
  "enrollment-signer",
  "enrollment-public",
  "enrollment-request",
  "profile-file",
  "drop-hint",
  "helper-state",
  "helper-install",
  "helper-remove",
  "kill-switch",
  "ks-warning",
  "allow-lan",
  "vpn-settings",
  "language",
  "open-log",
  "message",
  "log",
  "log-title",
  "back",
  "copy-log",
  "refresh-log",
  "log-message",
  "connection-log",
  "export-json",
  "export-csv",
  "clear-log",
];

const el = mapElements(ELEMENT_IDS);

const state = {
  // The platform command's answer, and the first request for it.
  platform: "",
  platformReady: Promise.resolve(),
  // The language setting, its resolved code and the translator.
  languageSetting: "auto",
  lang: "en",
  t: (key) => String(key),
  // A connect or disconnect is under way.
  busy: false,
  lastSnapshot: null,
  // The text of the last rejected state read, empty after a good one.
  statusFailure: "",
  // Saved connections: the parsed list (or null), whether the service keeps
  // one, the last reported exit address (never cleared), the last
  // list-refresh key, the last failed macOS read and when a read began, and
  // one entry per drawn row.
  profileList: null,
  listSupported: false,
  reportedExit: "",
  listKey: "",
  listError: "",
  listTriedAt: 0,
  rows: [],
  // The profile waiting behind the import offer banner, empty when none.
  offered: "",
  // The last helperStatus answer, so a failed read (or a language change
  // followed by one) redraws the last known state rather than "Checking".
  helperReport: null,
  helperTimer: null,
  // A log action is under way; log actions run one at a time.
  logBusy: false,
  // Armed two-click confirmations: confirmation key to its disarm timer.
  armed: new Map(),
  // The file input whose chooser opened last, by its name in `el`.
  chooser: "",
  // How deep a drag of files is inside the page (enter minus leave).
  dragDepth: 0,
};

function mapElements(ids) {
  const map = {};
  for (const id of ids) {
    map[id.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase())] = document.getElementById(id);
  }
  return Object.freeze(map);
}

// ---- Backend access, the message line and confirmations ---------------------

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

function t(key, params) {
  return state.t(key, params);
}

// Every outcome is written afresh, even when the line already shows the same
// text: the old text node goes and a new one comes, so that a screen reader
// announces it again, and a short movement shows the eye that it changed.
function say(text) {
  showMessage(el.message, text);
}

function showMessage(line, text) {
  const shown = text ? String(text) : "";
  line.replaceChildren();
  line.classList.remove(FRESH_MESSAGE);
  if (!shown) return;
  line.append(document.createTextNode(shown));
  // Reading the layout restarts the movement when the class comes back.
  void line.offsetWidth;
  line.classList.add(FRESH_MESSAGE);
}

// The home screen's line stays pinned to the window's bottom edge while it
// shows something. The engine scrolls a control the focus reaches (by Tab
// or by a script) only as far as that edge, where the line lies over it;
// before the next frame the page moves it up above the line, and does so
// again when the line grows over it. The sheet's scroll padding follows the
// line's height for the scrolling the engine does by it.
function followMessageHeight() {
  document.addEventListener("focusin", () => requestAnimationFrame(keepFocusAboveLine));
  if (typeof ResizeObserver !== "function") return;
  const root = document.documentElement;
  new ResizeObserver(() => {
    root.style.setProperty("--message-space", el.message.offsetHeight + "px");
    keepFocusAboveLine();
  }).observe(el.message);
}

function keepFocusAboveLine() {
  const active = document.activeElement;
  if (el.home.hidden || !el.message.textContent || !active || !el.home.contains(active)) return;
  const under = active.getBoundingClientRect().bottom - el.message.getBoundingClientRect().top;
  if (under > 0) window.scrollBy(0, Math.ceil(under) + FOCUS_CLEARANCE);
}

// The status poll says a rejection only when it is news: the first one, a
// changed text, or one after a success. Repeated every second it would
// replace, within a second, whatever the user's last action said.
function reportStatusFailure(text) {
  if (text === state.statusFailure) return;
  state.statusFailure = text;
  say(text);
}

// ---- Keyboard focus ----------------------------------------------------------

// The focus falls to the body when the focused control is disabled, hidden
// or removed; a keyboard user would then start again from the top.
function focusDropped() {
  const active = document.activeElement;
  return !active || active === document.body || Boolean(active.closest("[hidden]"));
}

// Gives the focus back to `control` (or, when that cannot take it, to
// `fallback`) if it fell to nowhere since; a user who moved on keeps
// their place.
function returnFocus(control, fallback) {
  if (!focusDropped()) return;
  const usable =
    control && control.isConnected && !control.disabled && !control.closest("[hidden]");
  const target = usable ? control : fallback;
  if (target) target.focus();
}

// Where Tab stops, in document order (the page sets no positive tabindex):
// enabled, shown controls, and of a radio group only its checked button
// (the first when none is), as the engine walks them.
const TAB_STOPS =
  "a[href], button, input:not([type=hidden]), select, textarea, [tabindex]:not([tabindex='-1'])";

function shown(element) {
  if (getComputedStyle(element).visibility === "hidden") return false;
  for (let node = element; node && node !== document.body; node = node.parentElement) {
    if (node.hidden || getComputedStyle(node).display === "none") return false;
  }
  return true;
}

function radioStop(element) {
  if (element.type !== "radio" || !element.name) return true;
  const group = [...document.getElementsByName(element.name)].filter(
    (radio) => radio.type === "radio" && !radio.disabled && shown(radio),
  );
  return element === (group.find((radio) => radio.checked) || group[0]);
}

function tabStops() {
  return [...document.querySelectorAll(TAB_STOPS)].filter(
    (element) => !element.disabled && shown(element) && radioStop(element),
  );
}

// Tab past the last control comes round to the first, and Shift+Tab before
// the first to the last, as in a desktop window: the engine would hand the
// focus out of the page, where nothing shows it.
function wrapTab(event) {
  if (event.key !== "Tab" || event.defaultPrevented) return;
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const active = document.activeElement;
  if (!active || active === document.body) return;
  const stops = tabStops();
  const follows = (a, b) =>
    Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
  const onward = event.shiftKey
    ? stops.some((stop) => stop !== active && !stop.contains(active) && follows(stop, active))
    : stops.some((stop) => stop !== active && follows(active, stop));
  if (onward || stops.length === 0) return;
  event.preventDefault();
  stops[event.shiftKey ? stops.length - 1 : 0].focus();
}

// Hiding a banner would drop the focus of the button that hid it; the home
// screen's heading takes it instead.
function hideBanner(banner) {
  const focused = banner.contains(document.activeElement);
  banner.hidden = true;
  if (focused) el.homeTitle.focus();
}

// Runs one step that may fail. A failure goes to the message line, as its
// own text or, when a key is given, as that key's text in the language of
// the moment it failed; it resolves as FAILED. Callers tell success apart
// by comparing with FAILED, since null is a real answer.
async function attempt(step, failureKey) {
  try {
    return await step();
  } catch (err) {
    say(failureKey === undefined ? errorText(err) : t(failureKey));
    return FAILED;
  }
}

// A destructive button takes two clicks: the first warns and arms it for
// CONFIRM_MS, a second within that time acts. A confirmation names what is
// armed (`key`), the button that shows it now (`button()`, which may be
// gone), its plain and armed labels, its warning and, for a button whose
// accessible name is not its text, `aria(armed)` giving that name. The
// arming belongs to the key, not to a button, so it survives a redraw.
function confirmTwice(confirmation, act) {
  if (!state.armed.has(confirmation.key)) {
    arm(confirmation);
    return undefined;
  }
  disarm(confirmation);
  return act();
}

function arm(confirmation) {
  showConfirmation(confirmation, true);
  const warning = t(confirmation.warning, confirmation.params);
  say(warning);
  const timer = setTimeout(() => expire(confirmation, warning), CONFIRM_MS);
  state.armed.set(confirmation.key, timer);
}

// An arming that ends unused takes its warning with it, unless the line
// has moved on to another outcome.
function expire(confirmation, warning) {
  disarm(confirmation);
  if (el.message.textContent === warning) say("");
}

function disarm(confirmation) {
  clearTimeout(state.armed.get(confirmation.key));
  state.armed.delete(confirmation.key);
  showConfirmation(confirmation, false);
}

// A screen reader must hear that the next click acts, as the label says.
function showConfirmation(confirmation, armed) {
  const button = confirmation.button();
  if (!button) return;
  setText(button, t(armed ? confirmation.armedLabel : confirmation.label));
  if (confirmation.aria) setAttr(button, "aria-label", confirmation.aria(armed));
}

function confirmationLabel(confirmation) {
  return state.armed.has(confirmation.key) ? confirmation.armedLabel : confirmation.label;
}

// After a language change, which puts every static label back, an armed
// button must keep saying that its next click acts.
function relabelArmed(confirmation) {
  if (state.armed.has(confirmation.key)) showConfirmation(confirmation, true);
}

// ---- Drawing ----------------------------------------------------------------

// Each status tick draws the same snapshot again. A write that changes
// nothing still makes the engine restyle, lay out and repaint the page, so
// the drawing functions compare with what is shown and write only the
// difference.
function setText(element, text) {
  const shown = String(text);
  if (element.textContent !== shown) element.textContent = shown;
}

function setHidden(element, hidden) {
  const value = Boolean(hidden);
  if (element.hidden !== value) element.hidden = value;
}

function setDisabled(element, disabled) {
  const value = Boolean(disabled);
  if (element.disabled !== value) element.disabled = value;
}

function setChecked(element, checked) {
  const value = Boolean(checked);
  if (element.checked !== value) element.checked = value;
}

function setAttr(element, name, value) {
  const shown = String(value);
  if (element.getAttribute(name) !== shown) element.setAttribute(name, shown);
}

function setClassName(element, name) {
  if (element.className !== name) element.className = name;
}

function setValue(field, value) {
  if (field.value !== value) field.value = value;
}

function wire(bindings) {
  for (const [name, event, handler] of bindings) {
    el[name].addEventListener(event, handler);
  }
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
  state.languageSetting = setting;
  state.lang = TessanI18n.resolve(setting, navigator.language || "en");
  state.t = TessanI18n.create(state.lang);
  setAttr(document.documentElement, "lang", state.lang);
  applyStaticText();
}

function applyStaticText() {
  const attributes = [
    ["data-i18n-placeholder", "placeholder"],
    ["data-i18n-title", "title"],
    ["data-i18n-aria", "aria-label"],
    // The armed label of a two-click button, which reserves its width.
    ["data-i18n-armed", "data-armed-label"],
  ];
  for (const element of document.querySelectorAll("[data-i18n]")) {
    setText(element, t(element.getAttribute("data-i18n")));
  }
  for (const [source, target] of attributes) {
    for (const element of document.querySelectorAll("[" + source + "]")) {
      setAttr(element, target, t(element.getAttribute(source)));
    }
  }
}

function onLanguageChange() {
  const setting = el.language.value;
  storedSet(LANGUAGE_KEY, setting);
  setLanguage(setting);
  relabelArmed(RESET_CONFIRMATION);
  relabelArmed(HELPER_REMOVE_CONFIRMATION);
  relabelArmed(FORGET_CONFIRMATION);
  refreshHelper();
  drawList();
  if (state.lastSnapshot) render(state.lastSnapshot);
}

// ---- Status view -----------------------------------------------------------

async function refresh() {
  let snapshot;
  try {
    snapshot = await native("state");
  } catch (err) {
    reportStatusFailure(errorText(err));
    return;
  }
  state.statusFailure = "";
  render(snapshot);
}

function savedConnections() {
  return {
    supported: state.listSupported,
    list: state.profileList,
    error: state.listError,
  };
}

function render(s) {
  const snap = s && typeof s === "object" ? s : {};
  state.lastSnapshot = snap;
  const card = TessanLogic.setupCard(snap, savedConnections(), t);
  setDisabled(el.toggle, state.busy || card.pending);
  drawEnrollmentButton(card);
  drawStatus(snap);
  if (!state.busy) setChecked(el.toggle, snap.running);
  drawCounters(snap);
  if (textOf(snap.exitAddress)) state.reportedExit = textOf(snap.exitAddress);
  startListReadWhenDue(snap);
  drawSetup(card);
  drawServer(snap);
  drawRowControls(snap);
  keepFocusShown();
}

// A control this drawing hid (Forget, the reset or enrollment button, the
// public request) would drop the focus to the body; the profile field,
// always shown, takes it instead.
function keepFocusShown() {
  const active = document.activeElement;
  if (el.home.hidden || !active || !el.home.contains(active)) return;
  if (active.closest("[hidden]")) el.profileText.focus();
}

function drawEnrollmentButton(card) {
  setHidden(el.beginEnrollment, card.enrollHidden);
  setText(el.beginEnrollment, card.enrollLabel);
  if (!card.pending) {
    setHidden(el.enrollmentPublic, true);
    setValue(el.enrollmentRequest, "");
  }
}

function drawStatus(s) {
  setText(el.status, TessanLogic.statusText(s, t));
  setClassName(el.status, "status " + TessanLogic.statusWord(s));
  setText(el.detail, TessanLogic.detailLine(s, state.platform, t));
}

function drawCounters(s) {
  const shown = TessanLogic.counters(s);
  for (const name of ["up", "down", "streams", "dns", "dropped"]) {
    setText(el[name], shown[name]);
  }
}

// A list read that is due starts here without being waited for; it redraws
// when it ends.
function startListReadWhenDue(s) {
  const key = TessanLogic.listRefreshKey(s);
  if (TessanLogic.listReadDue(key, state, Date.now())) {
    state.listKey = key;
    refreshList();
  }
}

function drawSetup(card) {
  setText(el.profileState, card.profileState);
  setHidden(el.profileState, card.profileStateHidden);
  setHidden(el.resetProfiles, card.resetHidden);
  setHidden(el.connections, card.connectionsHidden);
  drawForget(card);
  setText(el.importText, card.importText);
}

// While an enrollment is pending Forget cancels it in one click, so an
// arming from before no longer applies.
function drawForget(card) {
  const armed = state.armed.has(FORGET_CONFIRMATION.key);
  if (armed && card.pending) {
    clearTimeout(state.armed.get(FORGET_CONFIRMATION.key));
    state.armed.delete(FORGET_CONFIRMATION.key);
  }
  setText(el.forget, armed && !card.pending ? t(FORGET_CONFIRMATION.armedLabel) : card.forgetLabel);
  setHidden(el.forget, card.forgetHidden);
}

function drawServer(s) {
  const address = TessanLogic.serverAddress(s, savedConnections(), state.reportedExit);
  setHidden(el.server, !address);
  setText(el.serverLine, address ? t("server.line", { address }) : "");
}

function drawRowControls(s) {
  const running = Boolean(s.running);
  for (const row of state.rows) {
    setDisabled(row.radio, state.busy || running);
    setDisabled(row.remove, state.busy || (running && row.selected));
  }
}

function pollStatus() {
  if (!el.home.hidden) refresh();
}

// ---- Connect switch ----------------------------------------------------------

// Disabling the switch while it works drops its keyboard focus; it takes
// the focus back when it is enabled again.
async function onToggle() {
  if (state.busy) return;
  const focused = document.activeElement === el.toggle;
  const on = el.toggle.checked;
  el.toggle.disabled = true;
  state.busy = true;
  const answer = await attempt(() => native(on ? "connect" : "disconnect"));
  if (answer === FAILED) el.toggle.checked = !on;
  else if (on) reportConnected(answer);
  state.busy = false;
  await refresh();
  el.toggle.disabled = false;
  if (focused) returnFocus(el.toggle, el.homeTitle);
}

// A connect may be refused the VPN permission; the switch then goes off.
function reportConnected(answer) {
  if (answer && answer.denied) {
    say(t("vpn.denied"));
    el.toggle.checked = false;
  } else {
    say("");
  }
}

// ---- Update banner -----------------------------------------------------------

async function checkUpdate() {
  try {
    const config = await invoke("service_config");
    if (!config || !config.updateConfigured) return;
    const offer = await invoke("check_update");
    if (offer && offer.available) {
      el.updateText.textContent = t("update.available", {
        version: offer.version,
      });
      el.updateBanner.hidden = false;
    }
  } catch {
    // offline or no signed offer: no banner and no message
  }
}

function openUpdate() {
  return attempt(() => invoke("open_external", { what: "update" }));
}

function dismissUpdate() {
  hideBanner(el.updateBanner);
}

// ---- Saved connections -------------------------------------------------------

const RESET_CONFIRMATION = {
  key: "reset-profiles",
  button: () => el.resetProfiles,
  label: "conn.reset",
  armedLabel: "conn.reset_confirm",
  warning: "conn.reset_warn",
};

async function refreshList() {
  await state.platformReady;
  state.listTriedAt = Date.now();
  let list = null;
  let failure = "";
  try {
    list = TessanLogic.parseProfileList(await native("listProfiles"));
  } catch (err) {
    failure = errorText(err);
  }
  const kept = TessanLogic.keptList(state.platform, list, failure);
  state.listError = kept.error;
  state.listSupported = kept.list !== null;
  state.profileList = kept.list;
  const last = state.lastSnapshot;
  if (!kept.list && last && last.hasProfile && !last.exitAddress) {
    await readSetupAddress();
  }
  drawList();
  if (state.lastSnapshot) render(state.lastSnapshot);
}

async function readSetupAddress() {
  try {
    const setup = await native("hasSetup");
    if (setup && setup.exitAddress) state.reportedExit = String(setup.exitAddress);
  } catch {
    // no address is shown on one-profile platforms
  }
}

function drawList() {
  const focus = focusedRowControl();
  el.profileList.replaceChildren();
  state.rows = [];
  if (state.profileList) {
    for (const connection of state.profileList.profiles) {
      el.profileList.append(connectionRow(connection));
    }
  }
  if (focus) restoreRowFocus(focus);
}

// Which control of which row holds the focus, so that a redraw can give it
// to the same control of the same connection: the radio, the Remove button,
// or the Rename button (also for an open rename field, which the redraw
// closes). Null when the focus is outside the list.
function focusedRowControl() {
  const active = document.activeElement;
  const index = state.rows.findIndex((row) => row.item.contains(active));
  if (index < 0) return null;
  const row = state.rows[index];
  let control = "rename";
  if (active === row.radio) control = "radio";
  else if (active === row.remove) control = "remove";
  return { id: row.id, index, control };
}

// A connection that is gone hands the focus to the one that took its place
// (or the last one); with no rows left the profile field takes it.
function restoreRowFocus(focus) {
  const rows = state.rows;
  const row =
    rows.find((entry) => entry.id === focus.id) || rows[Math.min(focus.index, rows.length - 1)];
  (row ? row[focus.control] : el.profileText).focus();
}

function newElement(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function rowButton(key, ariaLabel) {
  const button = newElement("button", "secondary", t(key));
  button.type = "button";
  button.setAttribute("aria-label", ariaLabel);
  return button;
}

function connectionRow(connection) {
  const names = TessanLogic.connectionNames(connection, t);
  const item = newElement("li");
  const radio = connectionRadio(connection, names);
  const label = newElement("label");
  label.append(radio, connectionText(connection, names));

  const rename = rowButton("conn.rename", names.rename);
  rename.addEventListener("click", () => startRename(item, connection));
  // An armed connection keeps saying so after a redraw: its next single
  // click removes it, and the label must not claim otherwise.
  const removal = removalConfirmation(connection);
  const armed = state.armed.has(removal.key);
  const remove = rowButton(confirmationLabel(removal), removal.aria(armed));
  remove.setAttribute("data-armed-label", t(removal.armedLabel));
  remove.addEventListener("click", () => confirmTwice(removal, () => removeConnection(connection)));

  // The buttons stay together, and go below the name together where the row is narrow.
  const actions = newElement("span", "conn-actions");
  actions.append(rename, remove);
  item.append(label, actions);
  state.rows.push({
    id: connection.id,
    item,
    radio,
    rename,
    remove,
    selected: connection.selected,
  });
  return item;
}

function connectionRadio(connection, names) {
  const radio = newElement("input");
  radio.type = "radio";
  radio.name = "connection";
  radio.value = connection.id;
  radio.checked = connection.selected;
  radio.setAttribute("aria-label", names.select);
  radio.addEventListener("change", () => chooseConnection(connection.id));
  return radio;
}

// Names and addresses are set as text, never as markup.
function connectionText(connection, names) {
  const text = newElement("span", "conn-text");
  text.append(
    newElement("span", "conn-name", names.name),
    newElement("span", "conn-addr", connection.address),
  );
  return text;
}

async function chooseConnection(id) {
  const chosen = await attempt(() => native("selectProfile", { id }));
  if (chosen !== FAILED) say("");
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
  const renamed = await attempt(() => native("renameProfile", { id, name }));
  if (renamed !== FAILED) say(t("conn.renamed"));
  await refreshList();
}

// The key keeps ids apart from the page's own confirmations.
function removalConfirmation(connection) {
  return {
    key: "connection:" + connection.id,
    button: () => removeButtonOf(connection.id),
    label: "conn.remove",
    armedLabel: "conn.remove_confirm",
    warning: "conn.remove_warn",
    params: { name: connection.name, address: connection.address },
    aria: (armed) => {
      const names = TessanLogic.connectionNames(connection, t);
      return armed ? names.removeArmed : names.remove;
    },
  };
}

function removeButtonOf(id) {
  const row = state.rows.find((entry) => entry.id === id);
  return row ? row.remove : null;
}

async function removeConnection(connection) {
  const removed = await attempt(() => native("removeProfile", { id: connection.id }));
  if (removed !== FAILED) say(t("conn.removed"));
  await refreshList();
  await refresh();
}

async function forgetAllConnections() {
  const forgotten = await attempt(() => native("forgetSetup", { all: true }));
  if (forgotten !== FAILED) say(t("profile.removed"));
  state.listError = "";
  await refreshList();
  await refresh();
}

// ---- Profile imports -----------------------------------------------------------

function tunnelBusy() {
  return state.busy || Boolean(state.lastSnapshot && state.lastSnapshot.running);
}

function enrollmentPending() {
  return Boolean(state.lastSnapshot && state.lastSnapshot.hasPendingEnrollment);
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
  if (state.listSupported && tunnelBusy()) {
    say(t("profile.disconnect"));
    return false;
  }
  const profile = await attempt(
    () => invoke("profile_from_text", { text: trimmed }),
    "profile.enter",
  );
  if (profile === FAILED) return false;
  await native("saveProfile", { profile });
  await importDone();
  return true;
}

// Credentials never stay in the page once the native service holds them.
async function importDone() {
  el.profileText.value = "";
  say(t("profile.saved"));
  await refreshList();
  await refresh();
}

// A paste or drop into the profile field that it cannot take as it is (too
// long for the field, or for the field to lay out fast) goes in as the page
// decides; one that fits is left to the engine. Dropped
// files are the home screen's, not text.
function onProfileInsert(event) {
  const data = event.type === "drop" ? event.dataTransfer : event.clipboardData;
  if (!data || (event.type === "drop" && draggingFiles(event))) return;
  const field = el.profileText;
  const text = data.getData("text/plain");
  const start = event.type === "drop" ? field.value.length : field.selectionStart;
  const end = event.type === "drop" ? field.value.length : field.selectionEnd;
  const plan = TessanLogic.planPaste(text, field.value, end - start, PASTE_LIMITS);
  if (!plan.cut) return;
  event.preventDefault();
  field.focus();
  putPlanned(field, text, plan, start, end);
}

// Puts a paste that did not fit into `field` in place of `start`..`end`:
// an unbroken run cut to what fits, other text as the profile found in it,
// or cut when none is.
async function putPlanned(field, text, plan, start, end) {
  if (!plan.recognise) {
    placeInField(field, plan.text, start, end);
    say(t("profile.cut"));
    return;
  }
  const kept = field.value.slice(0, start) + field.value.slice(end);
  const found = await recognisedInsert(text, kept);
  if (found) {
    placeInField(field, found, start, end);
    say(t("profile.found"));
  } else {
    placeInField(field, plan.text, start, end);
    say(t("profile.cut_shown"));
  }
}

// The profile found in `text`, as it is when the field can take it beside
// the `kept` text, else as its import link (an unbroken run, which the
// field lays out fastest); empty when there is none or neither fits.
async function recognisedInsert(text, kept) {
  let profile;
  try {
    profile = textOf(await invoke("profile_from_text", { text: textOf(text).trim() }));
  } catch {
    return "";
  }
  if (!profile) return "";
  for (const form of [profile, importLinkOf(profile)]) {
    if (!TessanLogic.planPaste(form, kept, 0, PASTE_LIMITS).cut) return form;
  }
  return "";
}

// The import link of a profile text: its UTF-8 bytes in base64url, without
// padding.
function importLinkOf(profile) {
  const base64 = base64OfBytes(new TextEncoder().encode(profile));
  return IMPORT_LINK_PREFIX + base64.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// Sets the text in place with the selection after it, as typing would leave
// it, and lets the page hear the change.
function placeInField(field, text, start, end) {
  const at = Math.min(start, field.value.length);
  field.setRangeText(text, at, Math.max(at, Math.min(end, field.value.length)), "end");
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
}

// A text field the user can type into, where a paste goes.
function isEditableField(node) {
  return (
    node instanceof HTMLElement &&
    typeof node.selectionStart === "number" &&
    !node.readOnly &&
    !node.disabled
  );
}

// Inserts as typing does, so that the field's undo and input events follow; where the engine has
// no such command, the text is set in place and the input event sent by hand.
function insertIntoField(field, text) {
  if (document.execCommand?.("insertText", false, text)) return;
  placeInField(field, text, field.selectionStart, field.selectionEnd);
}

// The window pastes for Ctrl+V, Shift+Insert and the menu's Paste: it reads the clipboard itself
// and hands over at most what a paste may bring, with `cut` set when the clipboard held more.
// The text goes where the focus is; into the profile field, only what it can take.
function takeWindowPaste(text, cut) {
  const field = document.activeElement;
  if (!isEditableField(field)) return false;
  const insert = String(text);
  if (field === el.profileText) {
    const start = field.selectionStart;
    const end = field.selectionEnd;
    const plan = TessanLogic.planPaste(insert, field.value, end - start, PASTE_LIMITS);
    if (plan.cut) {
      putPlanned(field, insert, plan, start, end);
      return true;
    }
  }
  if (insert) insertIntoField(field, insert);
  if (cut) say(t("profile.cut"));
  return true;
}

function saveFromField() {
  return attempt(() => saveProfileText(el.profileText.value), "profile.failed");
}

function scanProfile() {
  return attempt(async () => {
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
  }, "profile.failed");
}

function importFromClipboard() {
  return attempt(async () => saveProfileText(await invoke("profile_from_clipboard")));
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
  const file = takeChosenFile(el.imageFile);
  if (file) await importPicture(file);
}

function importPicture(file) {
  return attempt(async () => {
    const data = base64OfBytes(new Uint8Array(await file.arrayBuffer()));
    await saveProfileText(await invoke("profile_from_image", { data }));
  });
}

function beginEnrollment() {
  if (enrollmentPending()) {
    showEnrollment("");
    return;
  }
  say(t("enroll.pin"));
  openChooser("enrollmentSigner");
}

async function onSignerChosen() {
  const file = takeChosenFile(el.enrollmentSigner);
  if (!file) return;
  if (!TessanLogic.isSignerFile(file.name, file.size)) {
    say(t("enroll.pin"));
    return;
  }
  const text = await attempt(() => file.text(), "enroll.failed");
  if (text === FAILED) return;
  const signer = TessanLogic.signerKey(text);
  if (!signer) {
    say(t("enroll.pin"));
    return;
  }
  await showEnrollment(signer);
}

// An empty signer asks the native service to show the pending request again.
function showEnrollment(signer) {
  return attempt(async () => {
    const answer = await native("beginEnrollment", { signer });
    const request = textOf(answer && answer.request);
    await refresh();
    el.enrollmentRequest.value = request;
    el.enrollmentPublic.hidden = false;
    el.enrollmentRequest.focus();
    el.enrollmentRequest.select();
    say("");
  }, "enroll.failed");
}

// The file's content is the profile (or, while an enrollment is pending, the
// sealed profile the native service opens), so it goes on unchanged: no
// trimming, no recognition, and a byte-order mark stays.
async function onProfileFileChosen() {
  const file = takeChosenFile(el.profileFile);
  if (file) await importProfileFile(file);
}

async function importProfileFile(file) {
  if (tunnelBusy()) {
    say(t("profile.disconnect"));
    return;
  }
  const rule = TessanLogic.profileFileRule(enrollmentPending());
  const refusal = t(rule.refusal);
  if (!TessanLogic.acceptsProfileFile(file.name, file.size, rule.limit)) {
    say(refusal);
    return;
  }
  await attempt(async () => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The file may have changed since it was chosen.
    if (!TessanLogic.withinLimit(bytes.length, rule.limit)) {
      say(refusal);
      return;
    }
    const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
    await native("saveProfile", { profile: decoder.decode(bytes) });
    await importDone();
  }, "profile.failed");
}

// The first profile imports without a question; with one stored the user
// confirms first. The taken profile is dropped when refused.
async function takeOpenedProfile() {
  let profile;
  try {
    profile = await invoke("take_pending_profile");
  } catch {
    return;
  }
  if (!profile) return;
  const step = TessanLogic.openedProfileStep(await readSetup());
  if (step === "refuse") say(t("enroll.pending"));
  else if (step === "import") await importOpened(profile);
  else offerProfile(profile);
}

function offerProfile(profile) {
  state.offered = textOf(profile);
  el.importOffer.hidden = false;
}

// Without an answer the profile is offered, never imported silently.
async function readSetup() {
  try {
    const answer = await native("hasSetup");
    return answer && typeof answer === "object" ? answer : null;
  } catch {
    return null;
  }
}

// A profile that could not be stored waits in the offer again, where
// Import tries once more and Cancel drops it; it never reaches the page's
// fields, since it holds the connection's keys.
async function importOpened(text) {
  try {
    if (await saveProfileText(text)) say(t("import.done"));
  } catch {
    offerProfile(text);
    say(t("import.failed"));
  }
}

// The banner's Import gets back the focus it gave to the heading when the
// offer comes back after a failure.
async function acceptOffer() {
  const text = state.offered;
  state.offered = "";
  const focused = el.importOffer.contains(document.activeElement);
  hideBanner(el.importOffer);
  await importOpened(text);
  if (focused && !el.importOffer.hidden && document.activeElement === el.homeTitle) {
    el.importYes.focus();
  }
}

function declineOffer() {
  state.offered = "";
  hideBanner(el.importOffer);
}

const FORGET_CONFIRMATION = {
  key: "forget",
  button: () => el.forget,
  label: "btn.forget_profile",
  armedLabel: "btn.forget_confirm",
  warning: "profile.forget_warn",
};

// What a click does is decided when it lands: an enrollment that began
// since the first click is cancelled at once.
function onForget() {
  const request = TessanLogic.forgetRequest(enrollmentPending(), state.listSupported);
  if (!request.confirm) return forgetProfile(request);
  return confirmTwice(FORGET_CONFIRMATION, () => forgetProfile(request));
}

async function forgetProfile(request) {
  const forgotten = await attempt(() => native("forgetSetup", request.args));
  if (forgotten === FAILED) return;
  say(t(request.done));
  await refreshList();
  await refresh();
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

function wireImports() {
  wire([
    ["save", "click", saveFromField],
    ["profileText", "paste", onProfileInsert],
    ["profileText", "drop", onProfileInsert],
    ["scan", "click", scanProfile],
    ["pasteClipboard", "click", importFromClipboard],
    ["pickImage", "click", () => openChooser("imageFile")],
    ["imageFile", "change", onImageChosen],
    ["beginEnrollment", "click", beginEnrollment],
    ["enrollmentSigner", "change", onSignerChosen],
    ["pickProfile", "click", () => openChooser("profileFile")],
    ["profileFile", "change", onProfileFileChosen],
    ["importYes", "click", acceptOffer],
    ["importNo", "click", declineOffer],
    ["forget", "click", onForget],
  ]);
}

// The window opens the desktop's own file chooser for an input, and asks
// the page which input it is for: its title and filter, in the page's
// language, with the name endings and types the filter lets through.
const CHOOSERS = {
  profileFile: {
    title: "chooser.profile",
    filter: "chooser.profile_filter",
    suffixes: ["tessan5"],
    types: [],
  },
  enrollmentSigner: {
    title: "chooser.signer",
    filter: "chooser.signer_filter",
    suffixes: ["pub"],
    types: [],
  },
  imageFile: {
    title: "chooser.image",
    filter: "chooser.image_filter",
    suffixes: ["png", "jpg", "jpeg"],
    types: ["image/png", "image/jpeg"],
  },
};

function openChooser(name) {
  state.chooser = name;
  el[name].click();
}

function chooserWanted() {
  const chooser = CHOOSERS[state.chooser];
  if (!chooser) return null;
  return {
    title: t(chooser.title),
    filter: t(chooser.filter),
    suffixes: chooser.suffixes,
    types: chooser.types,
  };
}

// ---- Dropped files ---------------------------------------------------------------

// A file dropped anywhere on the home screen imports as the button for its
// kind would: a profile file as the profile file button's choice, a picture
// as the picture button's; anything else gets the profile file button's
// refusal. Text dragged about stays the engine's to handle.
function draggingFiles(event) {
  const types = event.dataTransfer && event.dataTransfer.types;
  return Boolean(types) && Array.from(types).includes("Files");
}

function onDragEnter(event) {
  if (el.home.hidden || !draggingFiles(event)) return;
  state.dragDepth += 1;
  showDropTarget(true);
}

function onDragOver(event) {
  if (el.home.hidden || !draggingFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
  showDropTarget(true);
}

// Every element the drag enters is left again; the last leave is the page's.
function onDragLeave(event) {
  if (!draggingFiles(event)) return;
  state.dragDepth = Math.max(0, state.dragDepth - 1);
  if (state.dragDepth === 0) showDropTarget(false);
}

function onDragEnd() {
  state.dragDepth = 0;
  showDropTarget(false);
}

function onDrop(event) {
  onDragEnd();
  if (el.home.hidden || !draggingFiles(event)) return;
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (file) importDroppedFile(file);
}

function importDroppedFile(file) {
  const kind = TessanLogic.droppedFileKind(file.name, file.type);
  if (kind === "profile") return importProfileFile(file);
  if (kind === "picture") return importPicture(file);
  say(t(TessanLogic.profileFileRule(enrollmentPending()).refusal));
  return undefined;
}

function showDropTarget(shown) {
  el.dropHint.hidden = !shown;
}

function wireDrops() {
  document.addEventListener("dragenter", onDragEnter);
  document.addEventListener("dragover", onDragOver);
  document.addEventListener("dragleave", onDragLeave);
  document.addEventListener("dragend", onDragEnd);
  document.addEventListener("drop", onDrop);
}

// ---- Tunnel helper card --------------------------------------------------------

const HELPER_REMOVE_CONFIRMATION = {
  key: "helper-remove",
  button: () => el.helperRemove,
  label: "btn.remove_helper",
  armedLabel: "helper.remove_confirm",
  warning: "helper.remove_warn",
};

async function refreshHelper() {
  if (state.platform !== "macos") return;
  const report = await attempt(() => native("helperStatus"));
  if (report === FAILED) {
    if (state.helperReport) drawHelperText(state.helperReport);
    return;
  }
  state.helperReport = report && typeof report === "object" ? report : {};
  drawHelperText(state.helperReport);
  setDisabled(el.helperRemove, !state.helperReport.installed);
  const settings = state.helperReport.settings;
  if (settings && typeof settings === "object") drawHelperSettings(settings);
}

function drawHelperText(report) {
  const card = TessanLogic.helperCard(report, t);
  setText(el.helperState, card.state);
  setText(el.helperInstall, card.install);
}

function drawHelperSettings(settings) {
  const killSwitch = Boolean(settings.killSwitch);
  setChecked(el.killSwitch, killSwitch);
  setChecked(el.allowLan, settings.allowLan);
  setDisabled(el.allowLan, !killSwitch);
  setHidden(el.ksWarning, killSwitch);
}

// The boxes are redrawn from the helper's own report, so a refused change
// goes back.
async function setSetting(args) {
  await attempt(() => native("setSettings", args));
  refreshHelper();
}

// The remove button stays disabled until a helper report enables it.
async function helperAction(method, done) {
  el.helperInstall.disabled = true;
  el.helperRemove.disabled = true;
  say(t("helper.waiting"));
  const acted = await attempt(() => native(method));
  if (acted !== FAILED) say(t(done));
  el.helperInstall.disabled = false;
  await refreshHelper();
  refresh();
}

function removeHelper() {
  return helperAction("removeHelper", "helper.removed_done");
}

function openVpnSettings() {
  return attempt(() => native("openVpnSettings"));
}

function wireHelper() {
  wire([
    ["helperInstall", "click", () => helperAction("installHelper", "helper.installed_done")],
    ["helperRemove", "click", () => confirmTwice(HELPER_REMOVE_CONFIRMATION, removeHelper)],
    ["killSwitch", "change", () => setSetting({ killSwitch: el.killSwitch.checked })],
    ["allowLan", "change", () => setSetting({ allowLan: el.allowLan.checked })],
    ["vpnSettings", "click", openVpnSettings],
  ]);
}

// ---- Connection log screen -----------------------------------------------------

// The focus goes with the screen: to the log screen's heading, and back to
// the button that opened it. The log screen opens at its top, whatever the
// home screen's scroll position was.
function showLog(show) {
  el.home.hidden = show;
  el.log.hidden = !show;
  if (!show) {
    el.openLog.focus();
    return undefined;
  }
  el.logTitle.focus();
  document.documentElement.scrollTop = 0;
  return logAction(loadLog);
}

// One action at a time: a click or an opening during one does nothing. The
// buttons are disabled meanwhile, which drops the focus of the one pressed;
// it gets it back after, or Refresh does when it stays disabled.
async function logAction(action) {
  if (state.logBusy) return;
  const focused = document.activeElement;
  setLogBusy(true);
  showMessage(el.logMessage, "");
  try {
    showMessage(el.logMessage, textOf(await action()));
  } catch (err) {
    showMessage(el.logMessage, errorText(err));
  } finally {
    setLogBusy(false);
    if (!el.log.hidden && LOG_BUTTONS.some((name) => el[name] === focused)) {
      returnFocus(focused, el.refreshLog);
    }
  }
}

function setLogBusy(busy) {
  state.logBusy = busy;
  for (const name of LOG_BUTTONS) el[name].disabled = busy;
  if (!busy && el.connectionLog.value === "") {
    for (const name of LOG_CONTENT_BUTTONS) el[name].disabled = true;
  }
}

async function loadLog() {
  try {
    const answer = await native("connectionLog");
    el.connectionLog.value = JSON.stringify(answer === undefined ? null : answer, null, 2);
    return "";
  } catch (err) {
    el.connectionLog.value = "";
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
  el.connectionLog.value = "";
  return (await loadLog()) || t("log.cleared");
}

// Escape and Alt+Left leave the log screen, as Back does.
function onLogKey(event) {
  if (el.log.hidden || event.defaultPrevented) return;
  const plain = !event.ctrlKey && !event.metaKey && !event.shiftKey;
  const escape = event.key === "Escape" && plain && !event.altKey;
  const altLeft = event.key === "ArrowLeft" && plain && event.altKey;
  if (!escape && !altLeft) return;
  event.preventDefault();
  showLog(false);
}

function wireLog() {
  document.addEventListener("keydown", onLogKey);
  wire([
    ["openLog", "click", () => showLog(true)],
    ["back", "click", () => showLog(false)],
    ["refreshLog", "click", () => logAction(loadLog)],
    ["copyLog", "click", () => logAction(copyLog)],
    ["exportJson", "click", () => exportLog("json")],
    ["exportCsv", "click", () => exportLog("csv")],
    ["clearLog", "click", () => logAction(clearLog)],
  ]);
}

// ---- Start -----------------------------------------------------------------------

async function showVersion() {
  try {
    el.appVersion.textContent = textOf(await invoke("app_version"));
  } catch {
    // the version line stays empty
  }
}

function platformWord(answer) {
  return typeof answer === "string" ? answer : "";
}

async function readPlatform() {
  try {
    state.platform = platformWord(await invoke("platform"));
    document.body.setAttribute("data-platform", state.platform);
  } catch {
    // no platform-only control shows
  }
}

async function startHelperRefresh() {
  try {
    state.platform = platformWord(await invoke("platform"));
  } catch {
    return;
  }
  refreshHelper();
  clearInterval(state.helperTimer);
  state.helperTimer = setInterval(refreshHelper, HELPER_REFRESH_MS);
}

function wireHome() {
  wire([
    ["toggle", "change", onToggle],
    ["updateOpen", "click", openUpdate],
    ["updateDismiss", "click", dismissUpdate],
    ["resetProfiles", "click", () => confirmTwice(RESET_CONFIRMATION, forgetAllConnections)],
    ["language", "change", onLanguageChange],
  ]);
}

function start() {
  state.languageSetting = storedGet(LANGUAGE_KEY) || "auto";
  showVersion();
  state.platformReady = readPlatform();
  wireHome();
  wireImports();
  wireHelper();
  wireLog();
  wireDrops();
  followMessageHeight();
  document.addEventListener("keydown", wrapTab);
  listenForOpenedProfiles();
  Object.defineProperty(window, "tessanPaste", { value: takeWindowPaste });
  Object.defineProperty(window, "tessanChooser", { value: chooserWanted });
  el.language.value = state.languageSetting;
  setLanguage(state.languageSetting);
  // The page is drawn from now on, in the chosen language.
  document.documentElement.setAttribute("data-ready", "");
  refresh();
  takeOpenedProfile();
  noticeRetiredLink();
  checkUpdate();
  startHelperRefresh();
  setInterval(pollStatus, POLL_MS);
}

start();
