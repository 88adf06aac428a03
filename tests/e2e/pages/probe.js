// Loaded first: records every policy violation of the page, and when the page's own files ran.
window.violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  window.violations.push({
    directive: event.effectiveDirective,
    blocked: event.blockedURI,
    policy: event.originalPolicy,
  });
});
window.ownScriptRan = true;
// Counts the runs in local storage; the storage test finds the count in the storage files.
const runs = Number(localStorage.getItem("e2e.runs") ?? 0) + 1;
localStorage.setItem("e2e.runs", String(runs));
localStorage.setItem("e2e.marker", `tessan-run-${runs}`);
// The shipped page shares this origin and its storage: a run of this page leaves the language
// choice Russian for the program started next on the same home (the start-up frames test).
localStorage.setItem("tessan.language", "ru");
