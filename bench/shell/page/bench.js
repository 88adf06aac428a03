// The measuring page, shared by the shell and the bare window. It reports its load event at once,
// stays idle while the harness reads memory, then times the call channel and reports the figures.
(() => {
  const IDLE_MS = 4000;
  const ROUNDS = 2000;
  const LARGE = 'a'.repeat(10 << 20);

  // Both channels take a call name and an argument object and answer with a promise.
  const call = window.TessanShell
    ? (name, args) => window.TessanShell.invoke(name, args)
    : (name, args) => window.webkit.messageHandlers.bare.postMessage({ name, args });

  // The page's clock is coarse (1 ms): round trips are timed by the backend, from the arrival of
  // one call to the arrival of the next, which the page sends as soon as the answer is in.
  async function measure() {
    for (let i = 0; i <= ROUNDS; ++i) await call('platform', {});
    const large = [];
    for (let i = 0; i < 5; ++i) {
      const start = performance.now();
      // No command of this name: the shell reads the whole argument, then refuses the call.
      await call('bench_sink', { data: LARGE }).catch(() => {});
      large.push(performance.now() - start);
    }
    large.sort((a, b) => a - b);
    return { large: large[2] };
  }

  addEventListener('load', () => {
    call('bench_loaded', {}).catch(() => {});
    setTimeout(async () => {
      const figures = await measure();
      await call('bench_report', figures).catch(() => {});
      window.close();
    }, IDLE_MS);
  });
})();
