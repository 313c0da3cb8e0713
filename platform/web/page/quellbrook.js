// The page side of the web platform layer: it fetches the program and the
// show, gives the program its files through WASI, and answers the imports of
// platform/web/imports.h (canvas, keys, sound, pictures, clock), with a start
// screen before the show, a bar of controls during it and an end screen.
//
// The program runs its own loop, as natively. Each live frame waits for the
// page's next animation frame: the program's stack is suspended there and the
// page goes on. Browsers with WebAssembly's promise integration (JSPI) run
// quellbrook.wasm and suspend it with JSPI; the others (and ?asyncify) run
// quellbrook-asyncify.wasm, the same program made able to unwind and rewind
// its stack by binaryen's asyncify pass (see asyncify.js).
//
// The program's clock is the page's (its WASI monotonic clock): it stands
// while the start screen waits for Play, and while a track plays it follows
// the music's clock, as a video player keeps its picture on its sound.
//
// Query: ?start=PLACE, ?resolution=WxH|native, ?scaling=fit|integer,
// ?autoplay (no start screen: the show starts when loaded), ?shots=T1,T2,...
// (frames on the virtual clock as images, then the title says "shots done"),
// ?benchmark (the whole show timed, then "benchmark done"), ?data=FOLDER (the
// show from a folder beside the page), ?asyncify (the asyncify program even
// where JSPI is present).
import { WASI, WASIProcExit, File, Directory, OpenFile, ConsoleStdout, PreopenDirectory } from './lib/browser_wasi_shim/index.js';
import { inflateSync } from './lib/fflate.js';
import { loadJpegDecoder } from './jpeg.js';
import { asyncifyDriver } from './asyncify.js';

const query = new URLSearchParams(location.search);
const shotTimes = query.has('shots') ? query.get('shots').split(',').filter((t) => t !== '') : null;
const benchmark = query.has('benchmark');
const live = !shotTimes && !benchmark;
let autoplay = query.has('autoplay');
const jspi = typeof WebAssembly === 'object' && typeof WebAssembly.Suspending === 'function'
  && typeof WebAssembly.promising === 'function' && !query.has('asyncify');
const asyncify = jspi ? null : asyncifyDriver();
// The imports that suspend the program take a function returning a promise.
const suspending = jspi ? (body) => new WebAssembly.Suspending(body) : asyncify.suspending;
const tracks = ['intro.mp3', 'main.mp3', 'end.mp3'];
const partNames = ['zoomer', '01', '02', '03', 'credits'];
// Only a plain folder of this site: no other address, no way up.
const dataFolder = /^[A-Za-z0-9_-]+(\/[A-Za-z0-9_-]+)*$/.test(query.get('data') || '') ? `${query.get('data')}/` : '';
const rate = 44100;
// The program gives the page a turn at least this often while it prepares.
const sliceMs = 25;
// Picture and music further apart than this are brought together.
const followLimitMs = 20;

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const overlay = $('overlay');
const notice = $('notice');
const status = $('status');
const problems = $('problems');
const report = $('report');
const startPanel = $('start');
const playButton = $('play');
const context2d = canvas.getContext('2d', { alpha: false });

function setStatus(text) { status.textContent = text; }
function problem(text) {
  const line = document.createElement('div');
  line.textContent = text;
  problems.appendChild(line);
  while (problems.childNodes.length > 6) problems.removeChild(problems.firstChild);
}

// ---- One progress bar over the whole load ----

// Shares of the bar: the downloads, decoding the music, the program's preparation.
const progress = { download: 0, decode: 0, prepare: 0 };
function showProgress() {
  // Once Play is offered the bar stays full while the later tracks decode on.
  const whole = phase !== 'loading' ? 1 : Math.min(1, 0.45 * progress.download + 0.15 * progress.decode + 0.4 * progress.prepare);
  $('progress').firstElementChild.style.width = `${(whole * 100).toFixed(1)}%`;
  $('progress').setAttribute('aria-valuenow', Math.round(whole * 100));
}

// ---- The page's clock, which the program reads as its own ----

const clock = { offset: 0, held: null, last: 0, corrections: 0 };
function programNow() {
  const t = clock.held !== null ? clock.held : performance.now() - clock.offset;
  if (t > clock.last) clock.last = t;     // never backward: a clock ahead of the music waits for it
  return clock.last;
}
function holdClock() { if (clock.held === null) clock.held = programNow(); }
function releaseClock() {
  if (clock.held === null) return;
  clock.offset = performance.now() - clock.held;
  clock.held = null;
}

// ---- What the program's log says that a viewer should see ----

const problemWords = /Cannot|Can't|not found|Error|missing|unreadable|too large|claims/;
const logLines = [];
function logLine(line) {
  logLines.push(line);
  console.log(line);
  if (problemWords.test(line)) problem(line);
}

// ---- Fetching with progress ----

async function fetchAll(names) {
  const sizes = new Map(), got = new Map();
  const total = () => [...sizes.values()].reduce((a, b) => a + b, 0);
  const update = () => {
    const whole = total();
    progress.download = whole ? [...got.values()].reduce((a, b) => a + b, 0) / whole : 0;
    showProgress();
  };
  const one = async (name) => {
    let response;
    try { response = await fetch(`${dataFolder}${name}`); } catch { return null; }
    if (!response.ok) return null;
    sizes.set(name, Number(response.headers.get('Content-Length')) || 1);
    const reader = response.body.getReader();
    const parts = [];
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      at += value.length;
      got.set(name, Math.min(at, sizes.get(name)));
      update();
    }
    const bytes = new Uint8Array(at);
    let offset = 0;
    for (const p of parts) { bytes.set(p, offset); offset += p.length; }
    got.set(name, sizes.get(name));
    update();
    return bytes;
  };
  setStatus('Loading the show...');
  const results = await Promise.all(names.map(one));
  const files = new Map();
  names.forEach((name, i) => { if (results[i]) files.set(name, results[i]); });
  progress.download = 1;
  showProgress();
  return files;
}

// ---- Keys: KeyboardEvent.code to the show's key codes ----

const keyCodes = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
  Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E,
  Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
  KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
  ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24,
  KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B,
  KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33,
  Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
  CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43,
  F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49,
  NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F,
  Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57,
  F12: 0x58, NumpadEnter: 0x9C, ControlRight: 0x9D, NumpadDivide: 0xB5, PrintScreen: 0xB7, AltRight: 0xB8,
  Pause: 0xC5, Home: 0xC7, ArrowUp: 0xC8, PageUp: 0xC9, ArrowLeft: 0xCB, ArrowRight: 0xCD, End: 0xCF,
  ArrowDown: 0xD0, PageDown: 0xD1, Insert: 0xD2, Delete: 0xD3, MetaLeft: 0xDB, MetaRight: 0xDC,
  ContextMenu: 0xDD,
};
const keyState = new Uint8Array(256);
// The program reads the keys once a frame and acts on a key going down, so no
// press may be lost between two readings: a tap that begins and ends between
// them is seen down once, and a key seen down last time that was let go and
// pressed again is seen up now and down at the next reading.
const pressesSinceRead = new Uint8Array(256);
const downAtLastRead = new Uint8Array(256);
function press(code) { if (pressesSinceRead[code] < 255) pressesSinceRead[code]++; }

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else {
    document.documentElement.requestFullscreen().then(() => {
      // A phone turns to show the picture across the screen where it may.
      screen.orientation?.lock?.('landscape').catch(() => {});
    }, (e) => problem(`Full screen refused: ${e.message}`));
  }
}
$('fullscreen').addEventListener('click', toggleFullScreen);

// The show's state of play: 'loading', 'ready' (Play waits), 'playing', 'ended'.
let phase = 'loading';

function onKey(event, down) {
  if (phase === 'ready' && down && (event.code === 'Enter' || event.code === 'Space' || event.code === 'NumpadEnter')) {
    event.preventDefault();
    play();
    return;
  }
  const code = keyCodes[event.code];
  if (code === undefined || !live || phase !== 'playing') return;
  keyState[code] = down ? 0x80 : 0;
  if (down && !event.repeat) press(code);
  // The page keeps the show's keys from the browser where it can (Ctrl and
  // Meta combinations stay the browser's, but for Left Ctrl itself).
  if (!event.metaKey && (!event.ctrlKey || event.code === 'ControlLeft')) event.preventDefault();
  if (down && !event.repeat && (event.code === 'F11' || (event.code === 'Enter' && event.altKey))) toggleFullScreen();
  if (down) startSound();
  if (down) wakeBar();
}
addEventListener('keydown', (e) => onKey(e, true));
addEventListener('keyup', (e) => onKey(e, false));
addEventListener('blur', () => { keyState.fill(0); downAtLastRead.fill(0); });
addEventListener('pointerdown', () => { if (phase === 'playing') startSound(); });

// ---- Sound: the three tracks decoded ahead, one looping source at a time ----

const soundHint = 'Click or press a key for sound.';
const sound = {
  context: null, gain: null, buffers: new Map(), source: null, track: 0,
  startFrame: 0, startTime: 0, askedAt: 0, started: false, paused: false, volume: 1,
  // The music's clock against the program's: at program time anchorProgram the
  // music stood at audio time anchorAudio (the context's seconds).
  anchored: false, anchorProgram: 0, anchorAudio: 0,
};

// The tracks are decoded by mpg123 (the native program's decoder) in a Web
// Worker, a piece at a time, while the program prepares: the browser's own
// decodeAudioData makes each track's buffer in one task of the page of up to
// half a second. Shots and the benchmark play no sound but decode the tracks
// all the same, so that the program finds them as natively.
const decodePieceBytes = 64 * 1024;
const decoded = new Map();      // name -> promise of an AudioBuffer, or null when it cannot be decoded
function decodeMusic(files) {
  const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
  const library = globalThis['mpg123-decoder'];
  if (!AudioContextClass || !library) {
    problem('This browser cannot play sound (no Web Audio or no Web Workers): the show plays in silence.');
    progress.decode = 1;
    for (const name of tracks) decoded.set(name, Promise.resolve(null));
    return;
  }
  const context = live ? sound.context : new OfflineAudioContext(2, 1, rate);
  if (live) {
    sound.gain = sound.context.createGain();
    sound.gain.gain.value = sound.volume;
    sound.gain.connect(sound.context.destination);
  }
  const total = tracks.reduce((sum, name) => sum + (files.get(name)?.length || 0), 0) || 1;
  let fed = 0;
  const decoder = new library.MPEGDecoderWebWorker();
  let queue = decoder.ready;
  for (const name of tracks) {
    const bytes = files.get(name);
    // One track after the other through the one decoder, intro first.
    queue = queue.then(async () => {
      if (!bytes) return null;
      const pieces = [];
      let length = 0, channels = 0, sampleRate = rate;
      for (let at = 0; at < bytes.length; at += decodePieceBytes) {
        const out = await decoder.decode(bytes.subarray(at, at + decodePieceBytes));
        if (out.samplesDecoded) {
          pieces.push(out.channelData);
          length += out.samplesDecoded;
          channels = Math.max(channels, out.channelData.length);
          sampleRate = out.sampleRate;
        }
        fed += Math.min(decodePieceBytes, bytes.length - at);
        progress.decode = fed / total;
        showProgress();
      }
      await decoder.reset();
      if (!length) return null;
      // Into one buffer a piece at a time, with turns for the page between.
      const buffer = context.createBuffer(channels, length, sampleRate);
      let offset = 0;
      for (const piece of pieces) {
        for (let c = 0; c < channels; c++) buffer.copyToChannel(piece[Math.min(c, piece.length - 1)], c, offset);
        offset += piece[0].length;
        await yieldTurn();
      }
      return buffer;
    }).catch(() => null);     // left out: the program logs that it cannot load it, as natively
    decoded.set(name, queue);
  }
  queue.then(() => decoder.free(), () => {});
}

function frameNow() {
  if (!sound.source) return 0;
  if (sound.context.state === 'running' && sound.started) {
    return sound.startFrame + (sound.context.currentTime - sound.startTime) * rate;
  }
  return sound.startFrame;
}

function stopSource() {
  if (!sound.source) return;
  sound.source.onended = null;
  try { sound.source.stop(); } catch { /* never started */ }
  sound.source.disconnect();
  sound.source = null;
}

function playFrom(frame) {
  stopSource();
  const buffer = sound.buffers.get(tracks[sound.track - 1]);
  sound.source = sound.context.createBufferSource();
  sound.source.buffer = buffer;
  sound.source.loop = true;
  sound.source.connect(sound.gain);
  sound.startFrame = frame % buffer.length;
  sound.startTime = sound.context.currentTime;
  sound.askedAt = programNow();
  sound.started = sound.context.state === 'running';
  if (sound.started) {
    sound.source.start(0, sound.startFrame / rate);
    if (sound.firstFrame === undefined) sound.firstFrame = sound.startFrame;
  }
  anchorMusic();
}

function anchorMusic() {
  sound.anchored = sound.started;
  sound.anchorProgram = programNow();
  sound.anchorAudio = sound.context.currentTime;
}

// Where the music's clock puts the program's, minus where it is (ms); null
// when no music leads: none playing, paused, muted, or not started yet.
function musicLead() {
  const s = sound;
  if (!s.source || !s.started || s.paused || s.context.state !== 'running' || s.gain.gain.value === 0) {
    s.anchored = false;
    return null;
  }
  if (!s.anchored) anchorMusic();
  return s.anchorProgram + (s.context.currentTime - s.anchorAudio) * 1000 - programNow();
}

// Once a frame: the picture follows the music.
function followMusic() {
  const lead = musicLead();
  if (lead !== null && Math.abs(lead) > followLimitMs) {
    clock.offset -= lead;
    clock.corrections++;
  }
}

// Browsers start sound only after a click or a key: the track then starts
// where the show has got to since it was asked to play.
function startSound() {
  if (!sound.context || sound.paused) return Promise.resolve();
  if (sound.context.state === 'running') {
    if (sound.source && !sound.started) playFrom(sound.startFrame + ((programNow() - sound.askedAt) / 1000) * rate);
    return Promise.resolve();
  }
  return sound.context.resume().then(() => {
    if (sound.source && !sound.started) playFrom(sound.startFrame + ((programNow() - sound.askedAt) / 1000) * rate);
    if (status.textContent === soundHint) setStatus('');
  }, () => {});
}

// ---- The start screen: Play ----

let playPressed = null;
const playPromise = new Promise((resolve) => { playPressed = resolve; });
async function play() {
  if (phase !== 'ready') return;
  performance.mark('quellbrook: Play pressed');
  phase = 'playing';
  playButton.hidden = true;
  startPanel.hidden = true;
  // The music's context starts within the click; the program's clock goes on
  // from the first frame once the sound can start with it.
  if (sound.context && sound.context.state !== 'running') {
    await Promise.race([sound.context.resume().catch(() => {}), new Promise((r) => setTimeout(r, 1000))]);
  }
  releaseClock();
  startSound();
  playPressed();
  wakeBar();
}
playButton.addEventListener('click', play);

function showPlay() {
  performance.mark('quellbrook: Play shown');
  phase = 'ready';
  if (window.qbCapture) captured.first = canvas.toDataURL('image/png');
  showProgress();
  setStatus('');
  $('progress').hidden = true;
  playButton.hidden = false;
  playButton.focus();
  document.title = 'Quellbrook: ready';
}

// ---- The controls bar ----

const bar = $('bar');
const seekBar = $('seek');
const show = { state: null, lastAddress: '', partShown: -2, pausedShown: -1, seekedAt: 0 };
let barTimer = 0;
function wakeBar() {
  if (phase !== 'playing') return;
  bar.hidden = false;
  bar.classList.remove('hidden');
  clearTimeout(barTimer);
  barTimer = setTimeout(() => { if (!bar.matches(':hover') && !seekDrag) bar.classList.add('hidden'); }, 3000);
}
addEventListener('pointermove', wakeBar);
addEventListener('pointerdown', wakeBar);

function clockText(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// A show time (ms) as the place --start reads: a part and seconds into it.
function placeOf(ms, state) {
  let part = 0;
  while (part < 4 && ms >= state.starts[part + 1]) part++;
  const into = Math.max(0, (ms - state.starts[part]) / 1000);
  return into < 0.005 ? partNames[part] : `${partNames[part]}:${into.toFixed(2)}`;
}

function setAddress(place) {
  const next = new URLSearchParams(location.search);
  next.set('start', place);
  const address = `${location.pathname}?${next.toString().replace(/%3A/g, ':')}`;
  if (address !== show.lastAddress) {
    history.replaceState(null, '', address);
    show.lastAddress = address;
  }
}

// Requests that the program takes at its next frame.
const requests = { seek: null, volume: null };

function seekTo(fraction) {
  const state = show.state;
  if (!state) return;
  const end = state.starts[5];
  const ms = Math.min(Math.max(fraction, 0), 0.9999) * end;
  // A click near a part's mark lands on the part's first frame.
  const near = (8 / Math.max(seekBar.clientWidth, 1)) * end;
  let part = state.starts.slice(0, 5).findIndex((s) => Math.abs(ms - s) <= near);
  requests.seek = part >= 0 ? { part, seconds: 0 } : { part: -1, seconds: ms / 1000 };
  if (part < 0) part = -1;
  setAddress(part >= 0 ? partNames[part] : placeOf(ms, state));
  seekBar.querySelector('.done').style.width = `${(part >= 0 ? state.starts[part] / end : ms / end) * 100}%`;
}
let seekDrag = false;
function seekFraction(event) {
  const box = seekBar.getBoundingClientRect();
  return (event.clientX - box.left) / box.width;
}
seekBar.addEventListener('pointerdown', (e) => {
  seekDrag = true;
  seekBar.setPointerCapture(e.pointerId);
  seekTo(seekFraction(e));
});
seekBar.addEventListener('pointermove', (e) => { if (seekDrag) seekTo(seekFraction(e)); });
seekBar.addEventListener('pointerup', () => { seekDrag = false; wakeBar(); });
seekBar.addEventListener('pointercancel', () => { seekDrag = false; });

$('pause').addEventListener('click', () => { press(0x19); startSound(); });
$('mute').addEventListener('click', () => {
  const s = show.state;
  if (s) requests.volume = { volume: s.volume, muted: s.muted ? 0 : 1 };
});
$('volume').addEventListener('input', (e) => {
  requests.volume = { volume: Number(e.target.value), muted: 0 };
});
$('link').addEventListener('click', async () => {
  if (show.state) setAddress(placeOf(show.state.showMs, show.state));
  let said = 'Link copied';
  try { await navigator.clipboard.writeText(location.href); } catch { said = location.href; }
  showNotice(said, 2000);
});

let noticeTimer = 0;
function showNotice(text, ms) {
  notice.textContent = text;
  notice.style.display = 'block';
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { notice.style.display = 'none'; }, ms);
}

// Each frame: the bar and the address follow the show.
function followShow(state) {
  const first = !show.state;
  show.state = state;
  const end = state.starts[5];
  if (first || show.marked !== end) {
    show.marked = end;
    seekBar.querySelectorAll('.mark').forEach((m) => m.remove());
    for (let p = 0; p < 5; p++) {
      const mark = document.createElement('div');
      mark.className = 'mark';
      mark.title = partNames[p];
      mark.style.left = `${(state.starts[p] / end) * 100}%`;
      seekBar.appendChild(mark);
    }
  }
  if (!seekDrag && !requests.seek) seekBar.querySelector('.done').style.width = `${Math.min(100, (state.showMs / end) * 100)}%`;
  $('time').innerHTML = `${clockText(state.showMs)}<span class="total"> / ${clockText(end)}</span>`;
  const pause = $('pause');
  pause.innerHTML = state.paused ? '&#9654;' : '&#10074;&#10074;';
  pause.setAttribute('aria-label', state.paused ? 'Play' : 'Pause');
  $('mute').innerHTML = state.muted || state.volume === 0 ? '&#128263;' : '&#128266;';
  if (document.activeElement !== $('volume')) $('volume').value = state.volume;
  // The address says where the show is after a part change, a pause or a seek.
  if (live && phase === 'playing' && (state.part !== show.partShown || state.paused !== show.pausedShown || show.seekedAt)) {
    if (state.part >= 0) setAddress(placeOf(state.showMs, state));
    show.partShown = state.part;
    show.pausedShown = state.paused;
    show.seekedAt = 0;
  }
}

// ---- Files for the program ----

function fileMap(files) {
  const map = new Map();
  for (const [name, bytes] of files) map.set(name, new File(bytes));
  // Where the program keeps its settings (XDG_CONFIG_HOME).
  map.set('config', new Directory(new Map()));
  return map;
}

// Entries of a ZIP archive, from its end record (0 when it has none).
function zipEntries(bytes) {
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 65557); at--) {
    if (bytes[at] === 0x50 && bytes[at + 1] === 0x4b && bytes[at + 2] === 5 && bytes[at + 3] === 6) {
      return bytes[at + 10] | (bytes[at + 11] << 8);
    }
  }
  return 0;
}

// ---- The program ----

let wasm = null;
const memory = () => new Uint8Array(wasm.memory.buffer);
const view = () => new DataView(wasm.memory.buffer);
function cString(pointer, length) {
  const bytes = memory();
  let end = pointer;
  if (length === undefined) while (bytes[end]) end++;
  else end = pointer + length;
  return new TextDecoder().decode(bytes.subarray(pointer, end));
}

const shots = new Map();        // path -> data URL
let presented = 0;
let frameWaiters = 0;
let lastFrame = null;           // width, height of the last frame shown
let preparation = { entries: 0, read: 0, lastTurn: 0 };
// The page's test may ask for the frame shown with Play (window.qbCapture),
// and the first after a seek from the bar, as PNG.
const captured = { first: null, afterSeek: null, wantAfterSeek: false };

function pngDataUrl(pixels, width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
  return c.toDataURL('image/png');
}

function layoutCanvas() {
  if (!lastFrame) return;
  const { width, height } = lastFrame;
  const scaling = query.get('scaling') === 'integer' ? 'integer' : 'fit';
  let scale = Math.min(innerWidth / width, innerHeight / height);
  if (scaling === 'integer') scale = Math.max(1, Math.floor(scale));
  canvas.style.width = `${Math.floor(width * scale)}px`;
  canvas.style.height = `${Math.floor(height * scale)}px`;
  canvas.classList.toggle('sharp', scaling === 'integer');
  // The overlay goes over the picture, never into it.
  const box = canvas.getBoundingClientRect();
  overlay.style.left = `${Math.max(0, box.left) + 8}px`;
  overlay.style.top = `${Math.max(0, box.top) + 8}px`;
  notice.style.left = overlay.style.left;
  notice.style.top = `${Math.max(0, box.top) + 8 + (overlay.style.display === 'block' ? 24 : 0)}px`;
}
addEventListener('resize', layoutCanvas);

// A turn for the page while the program prepares, at most every sliceMs: the
// progress bar moves and the page answers.
const yieldTurn = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
});
function preparing() {
  preparation.read++;
  if (preparation.entries) progress.prepare = Math.min(0.95, preparation.read / preparation.entries);
}

function imports(jpeg) {
  return {
    inflate(src, srcSize, dst, dstSize) {
      preparing();
      try {
        const out = new Uint8Array(dstSize);
        const produced = inflateSync(memory().subarray(src, src + srcSize), { out });
        memory().set(produced.subarray(0, dstSize), dst);
        return Math.min(produced.length, dstSize);
      } catch {
        return -1;
      }
    },
    jpegHeader(data, size, widthPointer, heightPointer) {
      const header = jpeg.header(memory().subarray(data, data + size));
      if (!header) return 0;
      view().setInt32(widthPointer, header.width, true);
      view().setInt32(heightPointer, header.height, true);
      return 1;
    },
    jpegDecode(data, size, rgba, width, height) {
      const out = new Uint8Array(width * height * 4);
      const clean = jpeg.decode(memory().slice(data, data + size), out, width, height);
      memory().set(out, rgba);
      return clean ? 1 : 0;
    },
    present(rgba, width, height, text, noticeText) {
      presented++;
      if (phase === 'playing' && !show.drawnAfterPlay) {
        show.drawnAfterPlay = true;
        performance.mark('quellbrook: first frame after Play');
      }
      if (presented === 1) {
        progress.prepare = 1;
        showProgress();
        if (live && !autoplay) holdClock();
      }
      if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
      if (!lastFrame || lastFrame.width !== width || lastFrame.height !== height) {
        lastFrame = { width, height };
        layoutCanvas();
      }
      const pixels = new Uint8ClampedArray(wasm.memory.buffer, rgba, width * height * 4);
      context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
      if (show.seekTaken) {
        if (captured.wantAfterSeek) captured.afterSeek = pngDataUrl(pixels, width, height);
        captured.wantAfterSeek = false;
        show.seekTaken = false;
        show.releaseAfterSeek = true;
      }
      const overlayText = cString(text);
      overlay.style.display = overlayText ? 'block' : 'none';
      if (overlayText) overlay.textContent = overlayText;
      const noticeLine = cString(noticeText);
      if (noticeLine && noticeLine !== show.noticeLine) showNotice(noticeLine, 2000);
      show.noticeLine = noticeLine;
    },
    showState(starts, showMs, part, paused, volume, muted) {
      const list = new Float64Array(wasm.memory.buffer, starts, 6);
      followShow({ starts: Array.from(list), showMs, part, paused: !!paused, volume, muted: !!muted });
    },
    takeSeek(partPointer, secondsPointer) {
      const asked = requests.seek;
      if (!asked) return 0;
      requests.seek = null;
      view().setInt32(partPointer, asked.part, true);
      view().setFloat64(secondsPointer, asked.seconds, true);
      // The place sought is drawn as it is there: the clock stands until the
      // first frame after the seek has been drawn.
      holdClock();
      show.seekTaken = true;
      show.seekedAt = 1;
      return 1;
    },
    takeVolume(volumePointer, mutedPointer) {
      const asked = requests.volume;
      if (!asked) return 0;
      requests.volume = null;
      view().setInt32(volumePointer, asked.volume, true);
      view().setInt32(mutedPointer, asked.muted, true);
      return 1;
    },
    optionsAccepted() {},
    now: () => performance.now(),
    nextFrame: suspending(async () => {
      frameWaiters++;
      if (phase === 'ready' || phase === 'loading') {
        if (live && !autoplay) {
          showPlay();
          await playPromise;
        } else {
          phase = 'playing';
        }
      } else if (show.releaseAfterSeek) {
        show.releaseAfterSeek = false;
        releaseClock();
      }
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      followMusic();
    }),
    breathe: suspending(() => {
      preparation.lastTurn = performance.now();
      showProgress();
      return yieldTurn();
    }),
    readKeys(state) {
      // The show's first frame, or the first at ?start= (whose seek reads the
      // keys first), is drawn at its place: the clock stands until Play.
      if (live && !autoplay && phase !== 'playing') holdClock();
      const bytes = memory();
      for (let i = 0; i < 256; i++) {
        let down = keyState[i] !== 0;
        if (pressesSinceRead[i] && downAtLastRead[i]) {
          down = false;
        } else if (pressesSinceRead[i]) {
          down = true;
          pressesSinceRead[i]--;
        }
        downAtLastRead[i] = down ? 1 : 0;
        bytes[state + i] = down ? 0x80 : 0;
      }
      return 1;
    },
    log(text, length) { logLine(cString(text, length)); },
    savePng(path, rgba, width, height) {
      const url = pngDataUrl(new Uint8Array(wasm.memory.buffer, rgba, width * height * 4), width, height);
      const name = cString(path);
      if (shotTimes) {
        shots.set(name, url);
      } else {
        const link = document.createElement('a');
        link.href = url;
        link.download = name.slice(name.lastIndexOf('/') + 1);
        link.click();
      }
      return 1;
    },
    // Waits for the track's decoding when it is not done yet.
    audioOpen: suspending((name, framesPointer) => {
      const base = cString(name);
      const index = tracks.indexOf(base.slice(base.lastIndexOf('/') + 1));
      const open = (buffer) => {
        if (!buffer) return 0;
        sound.buffers.set(tracks[index], buffer);
        view().setFloat64(framesPointer, buffer.length, true);
        return index + 1;
      };
      if (index < 0 || !decoded.has(tracks[index])) return 0;
      if (sound.buffers.has(tracks[index])) return open(sound.buffers.get(tracks[index]));
      return decoded.get(tracks[index]).then(open);
    }),
    audioPlay(track, startFrame) {
      // The show's clock starts with its music: it stands until Play.
      if (live && !autoplay && phase !== 'playing') holdClock();
      if (!sound.context || !sound.buffers.get(tracks[track - 1])) return;
      sound.track = track;
      playFrom(startFrame);
      document.body.dataset.track = tracks[track - 1];
    },
    audioStop() {
      stopSource();
      delete document.body.dataset.track;
    },
    audioPause(paused) {
      if (!sound.context || sound.paused === !!paused) return;
      sound.paused = !!paused;
      sound.anchored = false;
      if (paused) sound.context.suspend();
      else if (sound.started || navigator.userActivation?.hasBeenActive) startSound();
    },
    audioGain(gain) { sound.volume = gain; if (sound.gain) sound.gain.gain.value = gain; sound.anchored = false; },
    audioPosition: () => frameNow(),
    // The screen's size in device pixels: what "native" draws at.
    screenSize(widthPointer, heightPointer) {
      const ratio = devicePixelRatio || 1;
      view().setInt32(widthPointer, Math.round(window.screen.width * ratio), true);
      view().setInt32(heightPointer, Math.round(window.screen.height * ratio), true);
    },
  };
}

function argumentsFromQuery(params) {
  // Every log line goes to the console; the page itself shows only problems.
  const args = ['quellbrook', '--verbose'];
  if (shotTimes) {
    args.push('--headless');
    shotTimes.forEach((t, i) => args.push('--shot', `${t}:/shot-${i}.png`));
  } else if (benchmark) {
    args.push('--benchmark', '--json', '/figures.json');
  } else {
    args.push('--window');
  }
  for (const name of ['start', 'resolution', 'scaling', 'fps']) {
    if (params.has(name)) args.push(`--${name}`, params.get(name));
  }
  return args;
}

// The program's own word on the options, before anything is downloaded: it
// reads them and stops at the first import (the options were accepted) or
// exits with its one-line message.
class Accepted extends Error {}
async function checkOptions(module, args) {
  const lines = [];
  const fds = [new OpenFile(new File([])), ConsoleStdout.lineBuffered(() => {}), ConsoleStdout.lineBuffered((l) => lines.push(l)),
    new PreopenDirectory('/', new Map())];
  const wasi = new WASI(args, ['QB_NONINTERACTIVE=1', 'XDG_CONFIG_HOME=/config'], fds, { debug: false });
  const qb = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from === 'qb') qb[name] = () => { throw new Accepted(); };
  }
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport, qb });
  wasi.inst = instance;
  try {
    instance.exports._start();
  } catch (e) {
    if (e instanceof WASIProcExit && e.code !== 0) return lines.filter((l) => l.startsWith('quellbrook: ')).join('\n') || `exit code ${e.code}`;
  }
  return '';
}

function showMessage(text) {
  phase = 'ended';
  $('progress').hidden = true;
  setStatus('');
  $('start-message').textContent = text;
  startPanel.hidden = false;
}

function finish(code, failure, stderrLines) {
  document.body.classList.toggle('report', !live);
  phase = 'ended';
  if (shotTimes) {
    const missing = [];
    shotTimes.forEach((t, i) => {
      const url = shots.get(`/shot-${i}.png`);
      if (!url) { missing.push(t); return; }
      const img = document.createElement('img');
      img.className = 'shot';
      img.dataset.time = t;
      img.src = url;
      report.appendChild(img);
    });
    const reason = failure || (missing.length ? `no frame at ${missing.join(', ')}` : code ? `exit code ${code}` : '');
    document.title = reason ? `shots failed: ${reason}` : 'shots done';
  } else if (benchmark) {
    const figures = document.createElement('pre');
    figures.id = 'figures';
    figures.textContent = stdoutLines.join('\n');
    report.appendChild(figures);
    document.title = failure ? `benchmark failed: ${failure}` : 'benchmark done';
  } else {
    document.title = failure ? `Quellbrook: ${failure}` : 'Quellbrook: the show has ended';
  }
  const said = stderrLines.filter((l) => l.startsWith('quellbrook: ')).join('\n');
  if (failure) problem(failure);
  if (live) {
    bar.hidden = true;
    if (code === 2 && said) {
      // Nothing was played: the program's own reason.
      showMessage(said);
      document.title = `Quellbrook: ${said}`;
    } else if (!failure) {
      startPanel.hidden = true;
      $('end').hidden = false;
      $('again').focus();
    }
  }
}

const stdoutLines = [];

// Runs the program over the files; resolves when it has ended.
async function runProgram(module, jpeg, files, params) {
  const args = argumentsFromQuery(params);
  const stderrLines = [];
  const fds = [
    new OpenFile(new File([])),
    ConsoleStdout.lineBuffered((line) => { stdoutLines.push(line); console.log(line); }),
    ConsoleStdout.lineBuffered((line) => { stderrLines.push(line); logLine(line); }),
    new PreopenDirectory('/', fileMap(files)),
  ];
  const wasi = new WASI(args, ['QB_NONINTERACTIVE=1', 'XDG_CONFIG_HOME=/config'], fds, { debug: false });
  // Reads copy straight from the file into the program's memory: the shim's
  // own read copies every read twice through a fresh array, which for the
  // archive (read whole each time a member is opened) was most of the time
  // the page took to prepare the show.
  const plainRead = wasi.wasiImport.fd_read;
  wasi.wasiImport.fd_read = (fd, iovs, iovsLength, readPointer) => {
    const open = wasi.fds[fd];
    if (!(open instanceof OpenFile)) return plainRead(fd, iovs, iovsLength, readPointer);
    const data = open.file.data, v = view(), bytes = memory();
    let at = Number(open.file_pos), read = 0;
    for (let i = 0; i < iovsLength; i++) {
      const buffer = v.getUint32(iovs + i * 8, true), length = v.getUint32(iovs + i * 8 + 4, true);
      const n = Math.max(0, Math.min(length, data.length - at));
      bytes.set(data.subarray(at, at + n), buffer);
      at += n;
      read += n;
      if (n < length) break;
    }
    open.file_pos = BigInt(at);
    v.setUint32(readPointer, read, true);
    return 0;
  };
  // While the show prepares, opening a file or writing a log line gives the
  // page a turn when one is due.
  for (const name of ['path_open', 'fd_write']) {
    const plain = wasi.wasiImport[name];
    wasi.wasiImport[name] = suspending((...args) => {
      const result = plain(...args);
      if (phase !== 'loading' || performance.now() - preparation.lastTurn < sliceMs) return result;
      preparation.lastTurn = performance.now();
      showProgress();
      return yieldTurn().then(() => result);
    });
  }
  // The program's monotonic clock is the page's (see programNow).
  const wasiClock = wasi.wasiImport.clock_time_get;
  wasi.wasiImport.clock_time_get = (id, precision, time) => {
    if (id !== 1) return wasiClock(id, precision, time);
    view().setBigUint64(time, BigInt(Math.round(programNow() * 1e6)), true);
    return 0;
  };
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport, qb: imports(jpeg) });
  wasm = instance.exports;
  wasi.inst = instance;
  window.quellbrook = {
    args, logLines, stdoutLines,
    audioPosition: () => frameNow(),
    audioState: () => (sound.context ? sound.context.state : 'none'),
    track: () => (sound.source ? tracks[sound.track - 1] : ''),
    frames: () => frameWaiters,
    phase: () => phase,
    progress: () => Number($('progress').getAttribute('aria-valuenow')),
    showState: () => show.state,
    programNow,
    musicLead,
    corrections: () => clock.corrections,
    firstMusicFrame: () => sound.firstFrame,
    captured,
    figures: null,
  };
  let code = 0, failure = '';
  try {
    if (jspi) await WebAssembly.promising(wasm._start)();
    else await asyncify.run(wasm, wasm._start);
  } catch (e) {
    if (e instanceof WASIProcExit) code = e.code;
    else { failure = `the program stopped: ${e.message || e}`; console.error(e); }
  }
  stopSource();
  if (benchmark) {
    const json = fds[3].dir.contents.get('figures.json');
    if (json) window.quellbrook.figures = JSON.parse(new TextDecoder().decode(json.data));
  }
  finish(code, failure, stderrLines);
}

async function main() {
  if (location.protocol === 'file:') return;   // said by the page itself (index.html)
  if (typeof WebAssembly !== 'object') {
    showMessage('This browser cannot run WebAssembly, which the show needs.');
    document.title = 'Quellbrook: no WebAssembly';
    return;
  }
  if (!live) startPanel.hidden = true;
  // The browser's first audio context can take a while to make (it asks for
  // the output device): made now, while the files download.
  const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (live && AudioContextClass) sound.context = new AudioContextClass({ sampleRate: rate });
  const programFile = jspi ? 'quellbrook.wasm' : 'quellbrook-asyncify.wasm';
  const program = fetch(programFile).then((r) => (r.ok ? WebAssembly.compileStreaming(r) : Promise.reject(new Error(`${programFile}: ${r.status}`))));
  const jpegDecoder = loadJpegDecoder('lib/jpeg-turbo.wasm');
  const module = await program;
  const wrong = await checkOptions(module, argumentsFromQuery(query));
  performance.mark('quellbrook: options checked');
  if (wrong) {
    showMessage(wrong);
    document.title = `Quellbrook: ${wrong}`;
    if (shotTimes) document.title = `shots failed: ${wrong}`;
    return;
  }
  const files = await fetchAll(['demo.zip', ...tracks]);
  performance.mark('quellbrook: downloaded');
  if (files.has('demo.zip')) preparation.entries = zipEntries(files.get('demo.zip'));
  decodeMusic(files);
  Promise.all(decoded.values()).then(() => performance.mark('quellbrook: music decoded'));
  setStatus(live ? 'Preparing the show...' : 'Running...');
  const jpeg = await jpegDecoder;
  // Let the page show its status line before the program starts.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  await runProgram(module, jpeg, files, query);
  $('again').onclick = async () => {
    // Once more from the start, without the start screen: the click was the Play.
    $('end').hidden = true;
    const params = new URLSearchParams(location.search);
    params.delete('start');
    history.replaceState(null, '', `${location.pathname}?${params.toString()}`);
    autoplay = true;
    phase = 'playing';
    presented = 0;
    show.state = null;
    await startSound();
    await runProgram(module, jpeg, files, params);
  };
}

main().catch((e) => {
  console.error(e);
  showMessage(`The show could not start: ${e.message || e}`);
  document.title = `Quellbrook: ${e.message || e}`;
  if (shotTimes) document.title = `shots failed: ${e.message || e}`;
});
