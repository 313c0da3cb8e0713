// Figures, not a test: the whole show in the page's ?benchmark mode (headless
// Chromium) and the native program with --benchmark --threads 1, one after
// the other in one run, as a table of per-part median and 95th-percentile
// milliseconds per frame.
//
//   node bench.mjs PAGE_DIR NATIVE_PROGRAM SHOW_DIR [QUERY]
//
// QUERY is added to the page's address (for example resolution=1000x600; the
// same --resolution is then given to the native program; asyncify: the page
// runs quellbrook-asyncify.wasm, as where JSPI is missing).
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { servePage } from './serve.mjs';

const [pageDir, nativeProgram, showDir] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const extra = process.argv[5] || '';
const work = mkdtempSync(path.join(tmpdir(), 'quellbrook-bench-'));

const server = await servePage(pageDir);

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.goto(`${server.origin}/index.html?benchmark${extra ? `&${extra}` : ''}`);
await page.waitForFunction(() => document.title.startsWith('benchmark '), null, { timeout: 60 * 60 * 1000, polling: 1000 });
const web = await page.evaluate(() => window.quellbrook.figures);
await browser.close();
server.close();
if (!web) throw new Error('the page gave no figures');

const json = path.join(work, 'native.json');
const resolution = /(?:^|&)resolution=([^&]+)/.exec(extra);
execFileSync(nativeProgram, ['--benchmark', '--threads', '1', '--quiet', '--data', showDir, '--json', json,
  ...(resolution ? ['--resolution', resolution[1]] : [])], { stdio: 'ignore' });
const native = JSON.parse(readFileSync(json, 'utf8'));
rmSync(work, { recursive: true, force: true });

const f = (x) => x.toFixed(2);
const rows = [...web.parts.map((p, i) => [p, native.parts[i]]), [{ name: 'total', ...web.total }, native.total]];
console.log('| part | frames | page median ms | page p95 ms | native median ms | native p95 ms | page / native (median) |');
console.log('| --- | --- | --- | --- | --- | --- | --- |');
for (const [w, n] of rows) {
  console.log(`| ${w.name} | ${w.frames} | ${f(w.median_ms)} | ${f(w.p95_ms)} | ${f(n.median_ms)} | ${f(n.p95_ms)} | ${(w.median_ms / n.median_ms).toFixed(2)} |`);
}
let pageBytes = 0;
for (const name of readdirSync(pageDir, { recursive: true })) {
  const s = statSync(path.join(pageDir, name));
  if (s.isFile()) pageBytes += s.size;
}
const kib = (name) => `${name}: ${(statSync(path.join(pageDir, name)).size / 1024).toFixed(0)} KiB`;
console.log(`\n${kib('quellbrook.wasm')}, ${kib('quellbrook-asyncify.wasm')}; `
  + `the whole page with the show: ${(pageBytes / 1048576).toFixed(1)} MiB`);
