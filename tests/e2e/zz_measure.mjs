import { launch, started } from "./driver.mjs";
const app = await started(await launch({ sessionTimeout: 60000 }), { timeout: 60000 });
const kinds = {
  ascii: "eyJhIjoiYiJ9",
  mixed: "a\u05d0",
  mixedSp: "a\u05d0 ",
  arabic: "a\u0627",
  combining: "a\u0301\u0302\u0303",
  fffd: "\ufffd",
  cyr: "\u0416",
  emoji: "\ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67",
  rand: null,
  hebrew: "\u05d0",
  digitHeb: "1\u05d0",
  cyrJson: "{\"name\":\"\u041e\u0444\u0438\u0441\",\"k\":\"eyJhIjoiYiJ9eyJhIjoiYiJ9\"}",
};
const lengths = (process.env.LENGTHS || "2048,8192,32768").split(",").map(Number);
for (const [name, unit] of Object.entries(kinds)) {
  if (process.env.ONLY && !process.env.ONLY.split(",").includes(name)) continue;
  for (const length of lengths) {
    const r = await app.settle(async (u, n) => {
      let text;
      if (u === null) { let s = ""; for (let i = 0; i < n; i++) s += String.fromCharCode(i % 7 === 0 ? 0xfffd : 0x20 + ((i * 7919) % 0x2d0)); text = s; }
      else text = u.repeat(Math.ceil(n / u.length)).slice(0, n);
      const f = document.getElementById("profile-text");
      f.value = ""; f.focus();
      await new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(d)));
      const t0 = performance.now();
      f.value = text;
      void f.scrollHeight;
      await new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(d)));
      const took = performance.now() - t0;
      f.value = "";
      await new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(d)));
      return Math.round(took);
    }, unit, length);
    console.log(name, length, JSON.stringify(r));
    if (!(r.ok < 3000)) break;
  }
}
await app.quit();
