// The page in headless Chromium against the native program: frames of every
// part byte for byte (with JSPI and with asyncify), a damaged demo.zip, the
// start screen and its Play, the seek bar and the address, the picture
// following the music, the page's own messages and its longest task.
//
//   node pagetest.mjs PAGE_DIR NATIVE_PROGRAM SHOW_DIR
//   (QB_PAGETEST_ONLY=WORDS: only the checks whose names hold WORDS)
//
// It serves PAGE_DIR on 127.0.0.1 itself and waits on the page's state (its
// title, what it reports), never on the clock; the timeouts only guard
// against a hang.
import { chromium } from 'playwright-core';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { servePage } from './serve.mjs';

const [pageDir, nativeProgram, showDir] = process.argv.slice(2).map((p) => path.resolve(p));
const hang = 6 * 60 * 1000;
const work = mkdtempSync(path.join(tmpdir(), 'quellbrook-page-'));

// ---- A PNG's pixels as RGB bytes (8-bit RGB or RGBA, not interlaced) ----

function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('unexpected PNG kind');
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels, rgb = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? row[x - channels] : 0, b = previous[x], c = x >= channels ? previous[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (row[x] + add) & 255;
    }
    for (let x = 0; x < width; x++) row.copy(rgb, (y * width + x) * 3, x * channels, x * channels + 3);
    previous = row;
  }
  return { width, height, rgb };
}

// ---- The page's server ----

const overrides = new Map();
const served = [];              // the paths asked for during the current check
const server = await servePage(pageDir, { overrides, served });
const origin = server.origin;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=user-gesture-required'],
});

// QB_PAGETEST_ONLY=WORDS runs only the checks whose names hold them.
const only = process.env.QB_PAGETEST_ONLY || '';
let passed = 0, failed = 0;
async function check(name, body) {
  if (!name.includes(only)) return;
  served.length = 0;
  const page = await browser.newPage();
  const console = [];
  page.on('console', (m) => console.push(m.text()));
  try {
    await body(page, console);
    passed++;
    process.stdout.write(`ok   ${name}\n`);
  } catch (e) {
    failed++;
    process.stdout.write(`FAIL ${name}: ${e.message}\n  page log (last lines): ${console.slice(-8).join(' | ')}\n`);
  } finally {
    await page.close();
  }
}
function expect(condition, message) { if (!condition) throw new Error(message); }

// The page runs quellbrook.wasm with JSPI, which this Chromium has, and the
// asyncify program with ?asyncify or where JSPI is missing.
const suspensions = [
  { name: '', query: '', program: '/quellbrook.wasm' },
  { name: ' (asyncify)', query: 'asyncify&', program: '/quellbrook-asyncify.wasm' },
  { name: ' (no JSPI)', query: '', program: '/quellbrook-asyncify.wasm', withoutJspi: true },
];
async function openPage(page, suspension, query) {
  if (suspension.withoutJspi) await page.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
  await page.goto(`${origin}/index.html?${suspension.query}${query}`);
}
function expectProgram(suspension) {
  const programs = served.filter((name) => name.endsWith('.wasm') && !name.startsWith('/lib/'));
  expect(programs.length === 1 && programs[0] === suspension.program, `the page fetched ${programs.join(', ') || 'no program'}`);
}

async function shotsOf(page, query, suspension = suspensions[0]) {
  await openPage(page, suspension, query);
  await page.waitForFunction(() => document.title.startsWith('shots '), null, { timeout: hang, polling: 500 });
  const title = await page.title();
  expect(title === 'shots done', `title "${title}"`);
  return page.$$eval('img.shot', (images) => images.map((i) => ({ time: i.dataset.time, src: i.src })));
}

// ---- Every part: the page's frame is the native --shot, pixel for pixel ----

const places = [['zoomer:4', 1], ['01:6', 1], ['02:6', 1], ['03:6', 1], ['credits:12', 1]];
const nativeShots = new Map();
function nativeShot(place, seconds) {
  const file = path.join(work, `native-${place.replace(':', '-')}-${seconds}.png`);
  if (!nativeShots.has(file)) {
    execFileSync(nativeProgram, ['--headless', '--quiet', '--data', showDir, '--start', place, '--shot', `${seconds}:${file}`]);
    nativeShots.set(file, decodePng(readFileSync(file)));
  }
  return nativeShots.get(file);
}
for (const suspension of suspensions.slice(0, 2)) for (const [place, seconds] of places) {
  await check(`frame at --start ${place} --shot ${seconds}${suspension.name}`, async (page) => {
    const native = nativeShot(place, seconds);
    const [shot] = await shotsOf(page, `start=${place}&shots=${seconds}`, suspension);
    expectProgram(suspension);
    expect(shot && shot.time === String(seconds), 'no <img class="shot"> with its time');
    const web = decodePng(Buffer.from(shot.src.slice(shot.src.indexOf(',') + 1), 'base64'));
    expect(web.width === native.width && web.height === native.height, `size ${web.width}x${web.height}`);
    let differing = 0, first = -1;
    for (let i = 0; i < web.rgb.length; i++) if (web.rgb[i] !== native.rgb[i]) { differing++; if (first < 0) first = i; }
    expect(differing === 0, `${differing} bytes differ, the first at pixel ${Math.floor(first / 3)}`);
    // A frame of nothing would pass as well; the parts draw pictures.
    expect(new Set(native.rgb).size > 16, 'the native frame is nearly blank');
  });
}

// ---- A damaged demo.zip: the line in the log and on the page, and the show goes on ----

await check('a damaged demo.zip is reported and the show goes on', async (page, console) => {
  const zip = readFileSync(path.join(pageDir, 'demo.zip'));
  overrides.set('/damaged/demo.zip', zip.subarray(0, zip.length >> 1));   // no directory at its end
  // Past the 27-second credits: every part is empty, the show runs to its end.
  await page.goto(`${origin}/index.html?data=damaged&shots=1,20`);
  await page.waitForFunction(() => document.title.startsWith('shots '), null, { timeout: hang, polling: 500 });
  expect((await page.title()) === 'shots done', `title "${await page.title()}"`);
  expect(console.some((l) => l.includes('Cannot open ZIP file')), 'no "Cannot open ZIP file" in the console');
  const shown = await page.$eval('#problems', (s) => s.textContent);
  expect(shown.includes('Cannot open ZIP file'), `the page shows "${shown}"`);
});

// ---- Live: the music after a click, the track of the next part, F8 as natively ----

// Show time and part as the F1 overlay shows them.
async function overlayOf(page) {
  const text = await page.$eval('#overlay', (o) => o.textContent);
  const match = /^(\S+)\s+([\d.]+)s\s.*\s(running|paused|backward)(\s|$)/.exec(text);
  expect(match, `overlay "${text}"`);
  return { part: match[1], seconds: Number(match[2]), clock: match[3] };
}

// The frame that a page captured (a PNG data URL) against a native --shot.
function expectSameFrame(url, native, what) {
  expect(url, `no frame captured ${what}`);
  const web = decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  expect(web.width === native.width && web.height === native.height, `${what}: size ${web.width}x${web.height}`);
  let differing = 0;
  for (let i = 0; i < web.rgb.length; i++) if (web.rgb[i] !== native.rgb[i]) differing++;
  expect(differing === 0, `${what}: ${differing} bytes differ from the native frame`);
}

async function waitReady(page) {
  await page.waitForFunction(() => window.quellbrook && ['ready', 'ended'].includes(quellbrook.phase()), null, { timeout: hang, polling: 100 });
  expect((await page.evaluate(() => quellbrook.phase())) === 'ready', 'the start screen never offered Play');
}

await check('the start screen: the progress bar fills, Play starts the show at its first frame with the music from its first sample', async (page) => {
  await page.goto(`${origin}/index.html`);
  await waitReady(page);
  expect(await page.evaluate(() => quellbrook.progress()) === 100, 'the progress bar is not full');
  expect(await page.isVisible('#play'), 'no Play button');
  // Waiting for Play, the show stands at its first frame and no music plays.
  const before = await page.evaluate(() => ({ now: quellbrook.programNow(), frames: quellbrook.frames() }));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  expect(await page.evaluate(() => quellbrook.programNow()) === before.now, 'the show\'s clock runs before Play');
  expect(before.frames === 1, `${before.frames} frames were drawn before Play`);
  await page.click('#play');
  await page.waitForFunction(() => quellbrook.audioState() === 'running' && quellbrook.track() === 'intro.mp3' && quellbrook.audioPosition() > 4410,
    null, { timeout: hang, polling: 100 });
  expect(await page.evaluate(() => quellbrook.firstMusicFrame()) === 0, 'the music did not start at its first sample');
  // The clock stood while Play waited: the show time now is the music's.
  const lead = await page.evaluate(() => quellbrook.musicLead());
  expect(lead !== null && Math.abs(lead) < 45, `picture and music ${lead} ms apart`);
  expect(!(await page.isVisible('#start')), 'the start screen stays');
});

await check('the page keeps drawing while the show prepares: frames of the page between the downloads and Play', async (page) => {
  // Animation frames of the page itself, counted from the end of the downloads
  // to the Play button. A page frozen while the program prepares has none.
  await page.addInitScript(() => {
    window.qbPageFrames = 0;
    const count = () => {
      if (performance.getEntriesByName('quellbrook: downloaded').length && !performance.getEntriesByName('quellbrook: Play shown').length) window.qbPageFrames++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  await page.goto(`${origin}/index.html`);
  await waitReady(page);
  const frames = await page.evaluate(() => window.qbPageFrames);
  const logged = await page.evaluate(() => quellbrook.logLines.length);
  // At least a frame for every few dozen lines the program logged while preparing.
  expect(frames >= 10, `${frames} page frames while preparing (${logged} log lines)`);
});

await check('?autoplay starts the show without a click, as before the start screen', async (page) => {
  await page.goto(`${origin}/index.html?autoplay`);
  await page.waitForFunction(() => window.quellbrook && quellbrook.frames() > 5 && quellbrook.showState() && quellbrook.showState().showMs > 0,
    null, { timeout: hang, polling: 100 });
  expect(await page.evaluate(() => quellbrook.phase()) === 'playing', 'not playing');
});

await check('picture follows sound: with the music\'s clock running slow the show time follows it within a frame', async (page) => {
  // The music's clock at three quarters of the page's.
  await page.addInitScript(() => {
    const real = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime').get;
    Object.defineProperty(BaseAudioContext.prototype, 'currentTime', { get() { return real.call(this) * 0.75; } });
  });
  await page.goto(`${origin}/index.html`);
  await waitReady(page);
  await page.click('#play');
  await page.waitForFunction(() => quellbrook.audioPosition() > 2 * 44100, null, { timeout: hang, polling: 100 });
  for (let i = 0; i < 5; i++) {
    const frames = await page.evaluate(() => quellbrook.frames());
    await page.waitForFunction((f) => quellbrook.frames() > f + 2, frames, { timeout: hang, polling: 20 });
    const { lead, showMs, musicMs } = await page.evaluate(() => ({
      lead: quellbrook.musicLead(), showMs: quellbrook.showState().showMs, musicMs: quellbrook.audioPosition() / 44.1,
    }));
    expect(lead !== null && Math.abs(lead) <= 45, `the program's clock is ${lead} ms from the music's`);
    // The frame on screen was drawn a frame or two ago.
    expect(Math.abs(musicMs - showMs) < 120, `show time ${showMs} ms, music ${musicMs} ms`);
  }
  expect(await page.evaluate(() => quellbrook.corrections()) > 0, 'never corrected');
});

await check('the seek bar: a part mark lands on the native --start frame, the address keeps it, a reload shows it', async (page) => {
  // The credits begin on a picture (the scenes on black).
  const native = nativeShot('credits', 0);
  expect(new Set(native.rgb).size > 16, 'the native frame is nearly blank');
  await page.goto(`${origin}/index.html`);
  await waitReady(page);
  await page.click('#play');
  await page.waitForFunction(() => quellbrook.frames() > 3, null, { timeout: hang, polling: 100 });
  await page.mouse.move(200, 200);
  await page.evaluate(() => { quellbrook.captured.wantAfterSeek = true; });
  const mark = await page.$$eval('#seek .mark', (marks) => marks.map((m) => { const b = m.getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]; }));
  expect(mark.length === 5, `${mark.length} marks`);
  await page.mouse.click(mark[4][0], mark[4][1]);
  await page.waitForFunction(() => quellbrook.captured.afterSeek, null, { timeout: hang, polling: 100 });
  expectSameFrame(await page.evaluate(() => quellbrook.captured.afterSeek), native, 'after the click');
  const address = await page.evaluate(() => location.search);
  expect(new URLSearchParams(address).get('start') === 'credits', `the address says ${address}`);
  await page.addInitScript(() => { window.qbCapture = true; });
  await page.reload();
  await page.waitForFunction(() => window.quellbrook && quellbrook.captured.first, null, { timeout: hang, polling: 100 });
  expectSameFrame(await page.evaluate(() => quellbrook.captured.first), native, 'after the reload');
});

await check('a pause and a part change write the place into the address', async (page) => {
  await page.goto(`${origin}/index.html?autoplay&start=zoomer:20`);
  await page.waitForFunction(() => window.quellbrook && quellbrook.frames() > 3, null, { timeout: hang, polling: 100 });
  await page.keyboard.press('KeyP');
  await page.waitForFunction(() => quellbrook.showState().paused, null, { timeout: hang, polling: 100 });
  const state = await page.evaluate(() => quellbrook.showState());
  const start = await page.evaluate(() => new URLSearchParams(location.search).get('start'));
  const m = /^zoomer:([\d.]+)$/.exec(start || '');
  expect(m && Math.abs(Number(m[1]) - state.showMs / 1000) < 0.05, `paused at ${state.showMs} ms, the address says ${start}`);
  await page.keyboard.press('KeyP');
  await page.keyboard.press('F6');
  await page.waitForFunction(() => new URLSearchParams(location.search).get('start')?.startsWith('01'), null, { timeout: hang, polling: 100 });
});

// ---- The page's own messages ----

const badValues = [
  ['start=abc', /--start.*abc/, true],
  ['resolution=10x10', /--resolution value '10x10'/, true],
  ['start=999', /--start 999 lies past the end of the show/, false],
];
for (const [value, message, beforeDownload] of badValues) {
  await check(`?${value} shows the program's message on the page${beforeDownload ? ' before the show is downloaded' : ''}`, async (page) => {
    await page.goto(`${origin}/index.html?${value}`);
    await page.waitForFunction(() => document.getElementById('start-message').textContent !== '', null, { timeout: hang, polling: 100 });
    const shown = await page.$eval('#start-message', (m) => m.textContent);
    expect(message.test(shown) && shown.startsWith('quellbrook: '), `the page says "${shown}"`);
    expect(await page.isVisible('#start-message'), 'the message is hidden');
    expect(!beforeDownload || !served.includes('/demo.zip'), 'demo.zip was downloaded first');
  });
}

await check('opened from the disk, the page says how to serve it', async (page) => {
  await page.goto(`file://${pageDir}/index.html`);
  await page.waitForFunction(() => document.getElementById('hint').textContent !== '', null, { timeout: hang, polling: 100 });
  const hint = await page.$eval('#hint', (h) => h.textContent);
  expect(hint.includes('python3 -m http.server --bind 127.0.0.1'), `the hint is "${hint}"`);
});

await check('the end offers Play again, and the picture follows the window after it', async (page) => {
  await page.goto(`${origin}/index.html?autoplay&start=credits:15`);
  await page.waitForFunction(() => window.quellbrook && quellbrook.phase() === 'ended', null, { timeout: hang, polling: 100 });
  expect(await page.isVisible('#again'), 'no Play again button');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width <= 390, null, { timeout: hang, polling: 100 });
  await page.click('#again');
  await page.waitForFunction(() => quellbrook.phase() === 'playing' && quellbrook.showState() && quellbrook.showState().part === 0,
    null, { timeout: hang, polling: 100 });
});

await check('a volume change shows its notice', async (page) => {
  await page.goto(`${origin}/index.html?autoplay`);
  await page.waitForFunction(() => window.quellbrook && quellbrook.frames() > 3, null, { timeout: hang, polling: 100 });
  await page.keyboard.press('Minus');
  await page.waitForFunction(() => /^volume 90%$/.test(document.getElementById('notice').textContent), null, { timeout: hang, polling: 100 });
  expect(await page.isVisible('#notice'), 'the notice is hidden');
});

for (const suspension of suspensions) {
  await check(`F8 while paused lands 10 s on, in the part where the native program lands${suspension.name}`, async (page) => {
    await openPage(page, suspension, 'autoplay&start=zoomer:20');
    await page.waitForFunction(() => window.quellbrook && window.quellbrook.frames() > 5, null, { timeout: hang, polling: 200 });
    await page.keyboard.press('F1');
    await page.keyboard.press('KeyP');
    await page.waitForFunction(() => /\spaused(\s|$)/.test(document.getElementById('overlay').textContent), null, { timeout: hang, polling: 100 });
    // The frame that shows the pause first was drawn just before it: a few frames later the time stands.
    const frames = await page.evaluate(() => quellbrook.frames());
    await page.waitForFunction((f) => quellbrook.frames() > f + 3, frames, { timeout: hang, polling: 50 });
    const paused = await overlayOf(page);
    await page.keyboard.press('F8');
    await page.waitForFunction(() => quellbrook.logLines.some((l) => l.startsWith('Seek: ') && !l.includes('at 20.000 s')),
      null, { timeout: hang, polling: 100 });
    const seek = await page.evaluate(() => quellbrook.logLines.filter((l) => l.startsWith('Seek: ')).pop());
    const [, part, seconds] = /^Seek: (\S+) at ([\d.]+) s/.exec(seek);
    // Ten seconds on from the paused frame (the overlay is a frame behind the clock).
    expect(Math.abs(Number(seconds) - (paused.seconds + 10)) < 0.1, `paused at ${paused.seconds} s, "${seek}"`);
    await page.waitForFunction(() => /\srunning(\s|$)/.test(document.getElementById('overlay').textContent), null, { timeout: hang, polling: 100 });
    expect((await overlayOf(page)).part === part, 'the overlay names another part');
    const log = spawnSync(nativeProgram, ['--headless', '--verbose', '--data', showDir, '--start', seconds, '--shot', `${seconds}:${path.join(work, 'f8.png')}`],
      { encoding: 'utf8' }).stderr;
    expect(log.includes(`Seek: ${part} at ${seconds} s`), `native: "${log.split('\n').find((l) => l.startsWith('Seek')) || 'no seek line'}"`);
    expectProgram(suspension);
  });
}

await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });
process.stdout.write(`${passed} passed, ${failed} failed\n`);
process.exit(failed ? 1 : 0);
