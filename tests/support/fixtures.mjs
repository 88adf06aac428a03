// What several end-to-end files (and the shell benchmark) share as data: the import link of a
// profile, the policy the app's origin sends, and its invoke endpoint.

// The invoke endpoint of the app's origin, and the Content-Security-Policy every page of the origin
// is served with: the oracle the program must match, written once.
export const INVOKE = "tessan://localhost/.tessan/invoke";
export const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  `connect-src ${INVOKE}`;

// The import link that carries `profile` (a JSON text), as the program is started with it.
export function importLink(profile) {
  return `tessan5://import/${Buffer.from(profile).toString("base64url")}`;
}
