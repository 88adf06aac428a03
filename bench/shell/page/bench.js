// The measuring page, shared by the shell and the bare window. It reports its load event at once,
// stays idle while the harness reads memory, then times the call channel and reports the figures.
(() => {
  const IDLE_MS = 4000;
  const ROUNDS = 2000;
  const LARGE = "a".repeat(10 << 20);

  // Both channels take a call name and an argument object and answer with a promise. The shell
  // sends a call with a long string as POSTs to its own origin, one part of it after another, and
  // a script message otherwise.
  const shell = window.TessanShell;
  const call = shell
    ? (name, args) => shell.invoke(name, args)
    : (name, args) => window.webkit.messageHandlers.bare.postMessage({ name, args });
  // The bare window's floor for that path: the same argument as a plain POST to its own scheme.
  const post = (data) =>
    fetch("bare://localhost/sink", { method: "POST", body: data }).then((response) =>
      response.text(),
    );

  // The first few large calls of a page pay for the engine growing its heap: they are left out.
  const middle = async (send) => {
    for (let i = 0; i < 2; ++i) await send().catch(() => {});
    const times = [];
    for (let i = 0; i < 5; ++i) {
      const start = performance.now();
      await send().catch(() => {});
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[2];
  };

  // The page's clock is coarse (1 ms): round trips are timed by the backend, from the arrival of
  // one call to the arrival of the next, which the page sends as soon as the answer is in.
  async function measure() {
    for (let i = 0; i <= ROUNDS; ++i) await call("platform", {});
    // The bare window posts first, so that its POST and the shell's call follow as many large
    // transfers of the page as each other.
    const figures = {};
    if (!shell) figures.largePost = await middle(() => post(LARGE));
    // No command of this name: the shell reads the whole argument, then refuses the call.
    figures.large = await middle(() => call("bench_sink", { data: LARGE }));
    return figures;
  }

  addEventListener("load", () => {
    call("bench_loaded", {}).catch(() => {});
    setTimeout(async () => {
      const figures = await measure();
      await call("bench_report", figures).catch(() => {});
      window.close();
    }, IDLE_MS);
  });
})();
