// Fails when a package of package-lock.json declares a Node.js engine range that the running
// Node.js does not meet. npm only warns about such a package (unless --engine-strict), so a
// lockfile could drift past Debian's own Node.js unnoticed until something broke.
"use strict";

const fs = require("node:fs");
const path = require("node:path");

// "18", "v18.2", "18.x" -> the given numbers, null from the first part left open.
function versionOf(text) {
  const parts = text.replace(/^v/, "").split(".");
  const numbers = [];
  for (const part of parts.slice(0, 3)) {
    if (/^[x*]$/i.test(part)) break;
    if (!/^\d+$/.test(part)) throw new Error(`cannot read the version "${text}"`);
    numbers.push(Number(part));
  }
  return numbers;
}

// Compares the running version with the first given.length parts of a range's version.
function compare(running, given) {
  for (let i = 0; i < given.length; i++) {
    if (running[i] !== given[i]) return running[i] - given[i];
  }
  return 0;
}

// One comparator of a range: an operator (none means "="), then a version that may be partial.
function meets(running, comparator) {
  const found = /^(\^|~|>=|<=|>|<|=)?\s*(\S+)$/.exec(comparator);
  if (!found) throw new Error(`cannot read the range part "${comparator}"`);
  const [, operator = "=", text] = found;
  if (text === "*" || text === "x") return true;
  const given = versionOf(text);
  const order = compare(running, given);
  switch (operator) {
    case ">=":
      return order >= 0;
    case ">":
      return order > 0;
    case "<=":
      return order <= 0;
    case "<":
      return order < 0;
    case "=":
      return order === 0;
    case "~": // the same major, and the same minor when one is given
      return order >= 0 && compare(running, given.slice(0, Math.min(given.length, 2))) === 0;
    default: {
      // "^": the same leftmost non-zero part
      const fixed = given.findIndex((n) => n !== 0);
      const kept = fixed === -1 ? given.length : fixed + 1;
      return order >= 0 && compare(running, given.slice(0, kept)) === 0;
    }
  }
}

// A range: alternatives joined by "||", each a space-separated list of comparators
// (">= 14" is one comparator, as npm reads it).
function satisfies(running, range) {
  return range.split("||").some((alternative) =>
    alternative
      .trim()
      .replace(/(\^|~|>=|<=|>|<|=)\s+/g, "$1")
      .split(/\s+/)
      .filter(Boolean)
      .every((comparator) => meets(running, comparator)),
  );
}

function refusals(lockfile, running) {
  const lock = JSON.parse(fs.readFileSync(lockfile, "utf8"));
  const refused = [];
  for (const [where, entry] of Object.entries(lock.packages || {})) {
    const range = entry.engines && entry.engines.node;
    if (range && !satisfies(running, range)) {
      refused.push(`${where || "the project"} ${entry.version || ""} asks for Node.js ${range}`);
    }
  }
  return refused;
}

if (require.main === module) {
  const lockfile = process.argv[2] || path.join(__dirname, "..", "..", "package-lock.json");
  const running = versionOf(process.versions.node);
  const refused = refusals(lockfile, running);
  for (const line of refused) console.error(`engines: ${line}, not ${process.versions.node}`);
  if (refused.length) process.exit(1);
  console.log(`engines: every package of ${path.basename(lockfile)} accepts ${process.version}`);
}

module.exports = { satisfies, versionOf };
