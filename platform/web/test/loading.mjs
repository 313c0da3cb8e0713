// Figures, not a test: how long the page takes to offer Play and to draw after
// it, in headless Chromium with the files in the browser's cache (the page is
// loaded once before), beside the native program's start to its first frame,
// in one run; and the longest main-thread task while loading and during the
// first seconds of play (the Long Tasks API, which reports tasks over 50 ms,
// and the longest gap seen by a timer that asks for a turn every 5 ms).
//
//   node loading.mjs PAGE_DIR NATIVE_PROGRAM SHOW_DIR [RUNS]
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { servePage } from './serve.mjs';

const [pageDir, nativeProgram, showDir] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const runs = Number(process.argv[5] || 3);
const playSeconds = 5;

const server = await servePage(pageDir, { cache: true });
const address = `${server.origin}/index.html`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext();
// Every task over 50 ms, and the longest wait of a 5 ms timer, split at Play.
await context.addInitScript(() => {
  window.qbTasks = { loading: [], playing: [], gapLoading: 0, gapPlaying: 0 };
  const playing = () => performance.getEntriesByName('quellbrook: Play pressed').length > 0;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.qbTasks[playing() ? 'playing' : 'loading'].push(e.duration);
  }).observe({ type: 'longtask', buffered: true });
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    const key = playing() ? 'gapPlaying' : 'gapLoading';
    window.qbTasks[key] = Math.max(window.qbTasks[key], now - last - 5);
    last = now;
    setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
});

const hang = 10 * 60 * 1000;
async function once() {
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.quellbrook && quellbrook.phase() === 'ready', null, { timeout: hang, polling: 50 });
  await page.click('#play');
  await page.waitForFunction(() => performance.getEntriesByName('quellbrook: first frame after Play').length, null, { timeout: hang, polling: 50 });
  await page.waitForFunction((s) => quellbrook.showState().showMs > s * 1000, playSeconds, { timeout: hang, polling: 100 });
  await page.waitForFunction(() => performance.getEntriesByName('quellbrook: music decoded').length, null, { timeout: hang, polling: 100 });
  const figures = await page.evaluate(() => {
    const at = (name) => performance.getEntriesByName(name)[0].startTime;
    return {
      ready: at('quellbrook: Play shown'),
      downloaded: at('quellbrook: downloaded'),
      decoded: at('quellbrook: music decoded') - at('quellbrook: downloaded'),
      prepared: at('quellbrook: Play shown') - at('quellbrook: downloaded'),
      firstFrame: at('quellbrook: first frame after Play') - at('quellbrook: Play pressed'),
      tasks: window.qbTasks,
    };
  });
  await page.close();
  return figures;
}

await once();           // fills the cache
const rows = [];
for (let i = 0; i < runs; i++) rows.push(await once());
await browser.close();
server.close();

const work = mkdtempSync(path.join(tmpdir(), 'quellbrook-loading-'));
const native = [];
for (let i = 0; i < runs; i++) {
  const started = process.hrtime.bigint();
  execFileSync(nativeProgram, ['--headless', '--quiet', '--data', showDir, '--shot', `0:${path.join(work, 'first.png')}`]);
  native.push(Number(process.hrtime.bigint() - started) / 1e6);
}
rmSync(work, { recursive: true, force: true });

const ms = (x) => `${Math.round(x)}`;
const longest = (list) => (list.length ? ms(Math.max(...list)) : 'none');
console.log('| run | address to Play (ms) | downloaded at / music decoded in / preparation (ms, the music decoding beside it) | Play to first frame (ms) | native start to first frame (ms) | tasks > 50 ms loading (longest) | playing | longest timer gap loading / playing (ms) |');
console.log('| --- | --- | --- | --- | --- | --- | --- | --- |');
rows.forEach((r, i) => {
  console.log(`| ${i + 1} | ${ms(r.ready)} | ${ms(r.downloaded)} / ${ms(r.decoded)} / ${ms(r.prepared)} | ${ms(r.firstFrame)} | ${ms(native[i])} | `
    + `${r.tasks.loading.length} (${longest(r.tasks.loading)}) | ${r.tasks.playing.length} (${longest(r.tasks.playing)}) | `
    + `${ms(r.tasks.gapLoading)} / ${ms(r.tasks.gapPlaying)} |`);
});
