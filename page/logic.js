/*
 * Tessan page logic: byte counts for the counters and the checks on the
 * native service's saved-connection list. No page access here, so the rules
 * can be exercised on their own.
 */
window.TessanLogic = (function () {
  const UNITS = ["B", "KB", "MB", "GB", "TB"];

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

  // The selected connection's own address is preferred; the address the
  // service last reported covers lists whose entries carry none.
  function exitAddress(list, reported) {
    const selected = list && list.profiles.find((connection) => connection.selected);
    if (selected && selected.address) return selected.address;
    return typeof reported === "string" ? reported : "";
  }

  return { formatBytes, parseProfileList, exitAddress };
})();
