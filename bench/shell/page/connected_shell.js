// A stand-in for the program's bridge on the app's page, for the idle benchmark: a tunnel that is
// connected and whose state answer never changes, as on a platform with a native service. The
// status poll then draws the same snapshot every second, which should change nothing on screen.
window.TessanShell = Object.freeze({
  invoke(command, args) {
    if (command === "platform") return Promise.resolve("android");
    if (command === "app_version") return Promise.resolve("0.1.0");
    if (command === "native" && args.method === "state") {
      return Promise.resolve({
        status: "connected",
        running: true,
        hasProfile: true,
        exitAddress: "203.0.113.7",
        bytesUp: 123456,
        bytesDown: 7654321,
        streams: 3,
        dnsQueries: 40,
        dropped: 0,
      });
    }
    if (command === "native" && args.method === "listProfiles") {
      return Promise.resolve({
        profiles: [{ id: "a", name: "Home", address: "203.0.113.7" }],
        selected: "a",
      });
    }
    return Promise.reject("not in this stand-in");
  },
  listen: () => Promise.reject("not in this stand-in"),
});
