/*
 * Tessan page logic: the decisions the page controller draws from, free of
 * page access so each can be exercised on its own. Byte counts and the
 * status lines, what the setup card shows, when the saved connections are
 * read again and how a read is kept, the checks on the saved-connection
 * list and on chosen files, and the helper card's texts. Functions that
 * produce texts take the current translator `t`.
 */
window.TessanLogic = (function () {
  const UNITS = ["B", "KB", "MB", "GB", "TB"];
  // A failed list read is tried again at most this often while snapshots
  // keep arriving, not at every status tick.
  const LIST_RETRY_MS = 10000;
  const PROFILE_FILE_MAX = 65536;
  // A sealed profile carries the device profile encrypted for this device.
  const SEALED_PROFILE_MAX = 2 * 65536 + 2048;
  const SIGNER_FILE_MAX = 80;
  const SIGNER_PATTERN = /^[0-9a-fA-F]{64}$/;

  function textOf(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  // Bytes keep the number exactly as given; larger units always show one
  // decimal, so 1048575 reads 1024.0 KB rather than jumping to MB.
  function formatBytes(n) {
    let value = Number(n) || 0;
    let unit = 0;
    while (value >= 1024 && unit < UNITS.length - 1) {
      value /= 1024;
      unit += 1;
    }
    const number = unit === 0 ? String(value) : value.toFixed(1);
    return number + " " + UNITS[unit];
  }

  function isEmpty(value) {
    return value === undefined || value === null || value === "";
  }

  // One entry without a usable id refuses the whole answer: a list that is
  // partly wrong is not shown as if it were complete.
  function parseProfileList(answer) {
    if (!answer || !Array.isArray(answer.profiles)) return null;
    const profiles = [];
    for (const entry of answer.profiles) {
      if (!entry || typeof entry.id !== "string" || entry.id === "") {
        return null;
      }
      let name = "";
      if (!isEmpty(entry.name)) name = String(entry.name);
      else if (!isEmpty(entry.address)) name = String(entry.address);
      profiles.push({
        id: entry.id,
        name,
        address: isEmpty(entry.address) ? "" : String(entry.address),
        customName: Boolean(entry.customName),
        selected: false,
      });
    }
    const chosen = profiles.find((connection) => connection.id === answer.selected) || profiles[0];
    if (chosen) chosen.selected = true;
    return { profiles, selected: chosen ? chosen.id : "" };
  }

  // What a connection row is called, on screen and by screen readers. A
  // name that only repeats the address is said once, and a connection with
  // neither name nor address is called by a text of its own rather than by
  // nothing.
  function connectionNames(connection, t) {
    const name = connection.name || t("conn.unnamed");
    const address = connection.address;
    return {
      name,
      select:
        address && address !== name
          ? t("conn.select", { name, address })
          : t("conn.select_one", { name }),
      rename: t("conn.rename_aria", { name }),
      remove: t("conn.remove_aria", { name }),
      removeArmed: t("conn.remove_confirm_aria", { name }),
    };
  }

  // The selected connection's own address is preferred; the address the
  // service last reported covers lists whose entries carry none.
  function exitAddress(list, reported) {
    const selected = list && list.profiles.find((connection) => connection.selected);
    if (selected && selected.address) return selected.address;
    return typeof reported === "string" ? reported : "";
  }

  // ---- Status card ----------------------------------------------------------

  function statusWord(s) {
    return textOf(s.status) || "disconnected";
  }

  // A status word the tables have no text for is shown as the word itself.
  function statusText(s, t) {
    const word = statusWord(s);
    const key = "status." + word;
    const text = t(key);
    return text === key ? word : text;
  }

  // The raw error stays unwrapped off macOS, where the service's own text
  // already reads as a sentence. Until the platform is known it is "".
  function detailLine(s, platform, t) {
    const word = statusWord(s);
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

  function counters(s) {
    return {
      up: formatBytes(s.bytesUp),
      down: formatBytes(s.bytesDown),
      streams: String(s.streams ?? 0),
      dns: String(s.dnsQueries ?? 0),
      dropped: String(s.dropped ?? 0),
    };
  }

  // ---- Setup card -------------------------------------------------------------

  // `saved` is the page's view of the saved connections: `supported` (the
  // service keeps a list), `list` (the parsed list or null) and `error`
  // (the last failed macOS read, or empty). A list that cannot be used
  // hides every control that could make things worse and offers the reset.
  function setupCard(s, saved, t) {
    const pending = Boolean(s.hasPendingEnrollment);
    const profilesError = saved.error || textOf(s.profilesError);
    const listed = saved.supported && saved.list !== null && saved.list.profiles.length > 0;
    const notice = textOf(s.profilesNotice);
    let profileState;
    if (profilesError) profileState = t("conn.error", { error: profilesError });
    else if (notice) profileState = notice;
    else if (pending) profileState = t("enroll.pending");
    else if (s.hasProfile) profileState = t("profile.stored");
    else profileState = t("profile.none");
    let offer = "import.offer";
    if (s.hasProfile) {
      offer = saved.supported ? "import.add_to_list" : "import.replace_setup";
    }
    return {
      pending,
      enrollHidden: Boolean(s.hasProfile || s.running || profilesError),
      enrollLabel: t(pending ? "enroll.show" : "enroll.begin"),
      profileState,
      profileStateHidden: listed && !pending && !profilesError && !notice,
      resetHidden: !profilesError,
      connectionsHidden: !listed,
      forgetLabel: t(pending ? "enroll.cancel" : "btn.forget_profile"),
      forgetHidden: (saved.supported && !pending) || Boolean(profilesError),
      importText: t(offer),
    };
  }

  function serverAddress(s, saved, reported) {
    if (s.hasPendingEnrollment || !s.hasProfile) return "";
    return exitAddress(saved.supported ? saved.list : null, reported);
  }

  // ---- Reading the saved connections ------------------------------------------

  // Names what the saved connections depend on: a stored profile coming or
  // going, an enrollment starting or ending, the exit address, the
  // snapshot's own list error.
  function listRefreshKey(s) {
    return [
      Boolean(s.hasProfile),
      Boolean(s.hasPendingEnrollment),
      textOf(s.exitAddress),
      textOf(s.profilesError),
    ].join("|");
  }

  // `page` holds the last key (`listKey`), the last failed read's text
  // (`listError`) and when the last read began (`listTriedAt`).
  function listReadDue(key, page, now) {
    if (key !== page.listKey) return true;
    return Boolean(page.listError) && now - page.listTriedAt > LIST_RETRY_MS;
  }

  // macOS always keeps a list: a failed or odd read shows as an empty one,
  // so the Forget button (which would delete everything) never comes back.
  // Elsewhere a failure falls back to the single-profile controls.
  function keptList(platform, list, failure) {
    if (platform !== "macos") return { list, error: "" };
    return { list: list || { profiles: [], selected: "" }, error: failure };
  }

  // Without a list the one profile goes; otherwise only the pending
  // enrollment is cancelled, which a list-keeping service never widens.
  // Deleting a stored profile asks for a second click, as every other
  // destructive button does; cancelling an enrollment does not.
  function forgetRequest(pending, listSupported) {
    const deletes = !pending && !listSupported;
    return {
      args: deletes ? { all: true } : {},
      done: pending ? "enroll.cancelled" : "profile.removed",
      confirm: deletes,
    };
  }

  // What an opened link's profile leads to, from the hasSetup answer (null
  // when there was none): refused while an enrollment waits for its sealed
  // profile, imported at once when nothing is stored, otherwise offered, so
  // that a web page cannot swap the setup silently.
  function openedProfileStep(setup) {
    if (setup && setup.hasPendingEnrollment) return "refuse";
    if (setup && !setup.hasProfile) return "import";
    return "offer";
  }

  // ---- Chosen files -----------------------------------------------------------

  function profileFileRule(pending) {
    return pending
      ? { limit: SEALED_PROFILE_MAX, refusal: "enroll.file" }
      : { limit: PROFILE_FILE_MAX, refusal: "profile.file" };
  }

  function withinLimit(size, limit) {
    return size >= 1 && size <= limit;
  }

  function acceptsProfileFile(name, size, limit) {
    return /\.tessan5$/i.test(name) && withinLimit(size, limit);
  }

  function isSignerFile(name, size) {
    return /\.pub$/i.test(name) && size <= SIGNER_FILE_MAX;
  }

  // The key as the operator wrote it, letter case kept, or empty.
  function signerKey(text) {
    const key = text.trim();
    return SIGNER_PATTERN.test(key) ? key : "";
  }

  // ---- Tunnel helper card -----------------------------------------------------

  function helperCard(report, t) {
    const version = textOf(report.installedVersion) || "?";
    let state;
    if (!report.installed) state = t("helper.not_installed");
    else if (!report.reachable) state = t("helper.not_answering", { version });
    else state = t("helper.installed", { version });
    if (report.update) {
      state += " " + t("helper.update", { version: textOf(report.bundledVersion) });
    }
    let install = "btn.reinstall_helper";
    if (!report.installed) install = "btn.install_helper";
    else if (report.update) install = "btn.update_helper";
    return { state, install: t(install) };
  }

  // What of a pasted `text` goes into a field of `length` characters, with
  // `selected` of them about to be replaced, under a `limit`: the text
  // itself when it fits, else as much as fits, never half of a surrogate
  // pair. `cut` says whether anything was left out.
  function fitPaste(text, length, selected, limit) {
    const value = textOf(text);
    const room = Math.max(0, limit - (length - selected));
    if (value.length <= room) return { text: value, cut: false };
    let end = room;
    const last = value.charCodeAt(end - 1);
    if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
    return { text: value.slice(0, end), cut: true };
  }

  // The kinds of text the engine's text field lays out at different speeds:
  // one unbroken run of printable ASCII (an import link) fastest; ASCII with
  // spaces, tabs, line breaks or control characters at about half the rate;
  // and any other, where a long unbroken line whose letters change direction
  // takes time that grows far faster than its length.
  const TEXT_KINDS = ["unbroken", "ascii", "mixed"];

  function textKind(text) {
    const value = textOf(text);
    if (!/[^\x21-\x7e]/.test(value)) return "unbroken";
    return /[^\x00-\x7f]/.test(value) ? "mixed" : "ascii";
  }

  // How a paste of `text` goes into a field holding `value`, `selected` of
  // its units about to be replaced: under the limit (from `limits`, by
  // kind) of the slower kind of the two. `recognise` says that text other
  // than an unbroken run did not fit: only a profile found in it may go in
  // then, else the cut `text`.
  function planPaste(text, value, selected, limits) {
    const slower = Math.max(
      TEXT_KINDS.indexOf(textKind(text)),
      TEXT_KINDS.indexOf(textKind(value)),
    );
    const kind = TEXT_KINDS[slower];
    const fitted = fitPaste(text, textOf(value).length, selected, limits[kind]);
    return { ...fitted, recognise: kind !== "unbroken" && fitted.cut };
  }

  // What a file dropped on the home screen is taken as: a profile file by
  // its name, as the profile file button takes it; a picture of a QR code
  // by its type or name; anything else is refused.
  function droppedFileKind(name, type) {
    if (/\.tessan5$/i.test(name)) return "profile";
    if (/^image\/(png|jpeg)$/i.test(type) || /\.(png|jpe?g)$/i.test(name)) return "picture";
    return "refused";
  }

  return {
    textOf,
    formatBytes,
    fitPaste,
    textKind,
    planPaste,
    droppedFileKind,
    parseProfileList,
    exitAddress,
    connectionNames,
    statusWord,
    statusText,
    detailLine,
    counters,
    setupCard,
    serverAddress,
    listRefreshKey,
    listReadDue,
    keptList,
    forgetRequest,
    openedProfileStep,
    profileFileRule,
    withinLimit,
    acceptsProfileFile,
    isSignerFile,
    signerKey,
    helperCard,
  };
})();
