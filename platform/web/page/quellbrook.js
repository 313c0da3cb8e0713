// The page side of the web platform layer: it fetches the program and the
// show, gives the program its files through WASI, and answers the imports of
// platform/web/imports.h (canvas, keys, sound, pictures, clock).
//
// The program runs its own loop, as natively. Each live frame waits for the
// page's next animation frame: the program's stack is suspended there and the
// page goes on. Browsers with WebAssembly's promise integration (JSPI) run
// quellbrook.wasm and suspend it with JSPI; the others (and ?asyncify) run
// quellbrook-asyncify.wasm, the same program made able to unwind and rewind
// its stack by binaryen's asyncify pass (see asyncify.js).
//
// Query: ?start=PLACE, ?resolution=WxH|native, ?scaling=fit|integer,
// ?shots=T1,T2,... (frames on the virtual clock as images, then the title
// says "shots done"), ?benchmark (the whole show timed, then "benchmark done"),
// ?data=FOLDER (the show from a folder beside the page), ?asyncify (the
// asyncify program even where JSPI is present).
import { WASI, WASIProcExit, File, OpenFile, ConsoleStdout, PreopenDirectory } from './lib/browser_wasi_shim/index.js';
import { inflateSync } from './lib/fflate.js';
import { loadJpegDecoder } from './jpeg.js';
import { asyncifyDriver } from './asyncify.js';

const query = new URLSearchParams(location.search);
const shotTimes = query.has('shots') ? query.get('shots').split(',').filter((t) => t !== '') : null;
const benchmark = query.has('benchmark');
const live = !shotTimes && !benchmark;
const jspi = typeof WebAssembly === 'object' && typeof WebAssembly.Suspending === 'function'
  && typeof WebAssembly.promising === 'function' && !query.has('asyncify');
const asyncify = jspi ? null : asyncifyDriver();
// The imports that suspend the program take a function returning a promise.
const suspending = jspi ? (body) => new WebAssembly.Suspending(body) : asyncify.suspending;
const tracks = ['intro.mp3', 'main.mp3', 'end.mp3'];
// Only a plain folder of this site: no other address, no way up.
const dataFolder = /^[A-Za-z0-9_-]+(\/[A-Za-z0-9_-]+)*$/.test(query.get('data') || '') ? `${query.get('data')}/` : '';
const rate = 44100;

const canvas = document.getElementById('screen');
const overlay = document.getElementById('overlay');
const status = document.getElementById('status');
const problems = document.getElementById('problems');
const report = document.getElementById('report');
const context2d = canvas.getContext('2d', { alpha: false });

function setStatus(text) { status.textContent = text; }
function problem(text) {
  const line = document.createElement('div');
  line.textContent = text;
  problems.appendChild(line);
  while (problems.childNodes.length > 6) problems.removeChild(problems.firstChild);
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

async function fetchBytes(url, label) {
  let response;
  try {
    response = await fetch(url);
  } catch {
    return null;
  }
  if (!response.ok) return null;
  const total = Number(response.headers.get('Content-Length')) || 0;
  const reader = response.body.getReader();
  const parts = [];
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    setStatus(total ? `Loading ${label}: ${Math.floor((got * 100) / total)}%` : `Loading ${label}: ${got >> 10} KiB`);
  }
  const bytes = new Uint8Array(got);
  let at = 0;
  for (const p of parts) { bytes.set(p, at); at += p.length; }
  return bytes;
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

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.documentElement.requestFullscreen().catch((e) => problem(`Full screen refused: ${e.message}`));
}
document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);

function onKey(event, down) {
  const code = keyCodes[event.code];
  if (code === undefined || !live) return;
  keyState[code] = down ? 0x80 : 0;
  if (down && !event.repeat && pressesSinceRead[code] < 255) pressesSinceRead[code]++;
  // The page keeps the show's keys from the browser where it can (Ctrl and
  // Meta combinations stay the browser's, but for Left Ctrl itself).
  if (!event.metaKey && (!event.ctrlKey || event.code === 'ControlLeft')) event.preventDefault();
  if (down && !event.repeat && (event.code === 'F11' || (event.code === 'Enter' && event.altKey))) toggleFullScreen();
  if (down) startSound();
}
addEventListener('keydown', (e) => onKey(e, true));
addEventListener('keyup', (e) => onKey(e, false));
addEventListener('blur', () => { keyState.fill(0); downAtLastRead.fill(0); });
addEventListener('pointerdown', () => startSound());

// ---- Sound: the three tracks decoded ahead, one looping source at a time ----

const soundHint = 'Click or press a key for sound.';
const sound = {
  context: null, gain: null, buffers: new Map(), source: null,
  track: 0, startFrame: 0, startTime: 0, startWall: 0, started: false, paused: false, volume: 1,
};

// Shots and the benchmark play no sound but decode the tracks all the same, so
// that the program finds them as natively.
async function prepareSound(files) {
  const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!AudioContextClass) {
    problem('This browser cannot play sound (no Web Audio): the show plays in silence.');
    return;
  }
  const decoder = live ? new AudioContextClass({ sampleRate: rate }) : new OfflineAudioContext(2, 1, rate);
  if (live) {
    sound.context = decoder;
    sound.gain = sound.context.createGain();
    sound.gain.gain.value = sound.volume;
    sound.gain.connect(sound.context.destination);
  }
  for (const name of tracks) {
    const bytes = files.get(name);
    if (!bytes) continue;
    setStatus(`Decoding ${name}`);
    try {
      sound.buffers.set(name, await decoder.decodeAudioData(bytes.slice().buffer));
    } catch {
      // Left out: the program logs that it cannot load it, as natively.
    }
  }
}

function frameNow() {
  if (!sound.source) return 0;
  if (sound.context.state === 'running' && sound.started) {
    return sound.startFrame + (sound.context.currentTime - sound.startTime) * rate;
  }
  return sound.startFrame;
}

function playFrom(frame) {
  if (sound.source) { sound.source.onended = null; sound.source.stop(); sound.source.disconnect(); }
  const buffer = sound.buffers.get(tracks[sound.track - 1]);
  sound.source = sound.context.createBufferSource();
  sound.source.buffer = buffer;
  sound.source.loop = true;
  sound.source.connect(sound.gain);
  sound.startFrame = frame % buffer.length;
  sound.startTime = sound.context.currentTime;
  sound.source.start(0, sound.startFrame / rate);
  sound.started = sound.context.state === 'running';
  sound.startWall = performance.now();
}

// Browsers start sound only after a click or a key: the track then starts
// where the show has got to since it was asked to play.
function startSound() {
  if (!sound.context || sound.context.state === 'running' || sound.paused) return;
  sound.context.resume().then(() => {
    if (sound.source && !sound.started) playFrom(sound.startFrame + ((performance.now() - sound.startWall) / 1000) * rate);
    if (status.textContent === soundHint) setStatus('');
  }, () => {});
}

// ---- Files for the program ----

function fileMap(files) {
  const map = new Map();
  for (const [name, bytes] of files) map.set(name, new File(bytes));
  return map;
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
let presented = false;
let frameWaiters = 0;

function pngDataUrl(rgbaPointer, width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const pixels = new Uint8ClampedArray(wasm.memory.buffer, rgbaPointer, width * height * 4);
  canvas.getContext('2d').putImageData(new ImageData(pixels.slice(), width, height), 0, 0);
  return canvas.toDataURL('image/png');
}

function layoutCanvas(frameWidth, frameHeight, scaling) {
  const w = innerWidth, h = innerHeight;
  let scale = Math.min(w / frameWidth, h / frameHeight);
  if (scaling === 'integer') scale = Math.max(1, Math.floor(scale));
  canvas.style.width = `${Math.floor(frameWidth * scale)}px`;
  canvas.style.height = `${Math.floor(frameHeight * scale)}px`;
  canvas.classList.toggle('sharp', scaling === 'integer');
  // The overlay goes over the picture, never into it.
  const box = canvas.getBoundingClientRect();
  overlay.style.left = `${Math.max(0, box.left) + 8}px`;
  overlay.style.top = `${Math.max(0, box.top) + 8}px`;
}

function imports(jpeg) {
  const scaling = query.get('scaling') === 'integer' ? 'integer' : 'fit';
  let lastLayout = '';
  return {
    inflate(src, srcSize, dst, dstSize) {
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
    present(rgba, width, height, text) {
      if (!presented) {
        presented = true;
        setStatus(sound.context && sound.context.state !== 'running' ? soundHint : '');
      }
      if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
      const layout = `${width}x${height} ${innerWidth}x${innerHeight}`;
      if (layout !== lastLayout) { layoutCanvas(width, height, scaling); lastLayout = layout; }
      const pixels = new Uint8ClampedArray(wasm.memory.buffer, rgba, width * height * 4);
      context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
      const overlayText = cString(text);
      overlay.style.display = overlayText ? 'block' : 'none';
      if (overlayText) overlay.textContent = overlayText;
    },
    now: () => performance.now(),
    nextFrame: suspending(() => new Promise((resolve) => { frameWaiters++; requestAnimationFrame(() => resolve()); })),
    breathe: suspending(() => new Promise((resolve) => setTimeout(resolve, 0))),
    readKeys(state) {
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
      const url = pngDataUrl(rgba, width, height);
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
    audioOpen(name, framesPointer) {
      const base = cString(name);
      const index = tracks.indexOf(base.slice(base.lastIndexOf('/') + 1));
      const buffer = index >= 0 ? sound.buffers.get(tracks[index]) : null;
      if (!buffer) return 0;
      view().setFloat64(framesPointer, buffer.length, true);
      return index + 1;
    },
    audioPlay(track, startFrame) {
      if (!sound.context || !sound.buffers.get(tracks[track - 1])) return;
      sound.track = track;
      playFrom(startFrame);
      document.body.dataset.track = tracks[track - 1];
    },
    audioStop() {
      if (sound.source) { sound.source.stop(); sound.source.disconnect(); sound.source = null; }
      delete document.body.dataset.track;
    },
    audioPause(paused) {
      if (!sound.context || sound.paused === !!paused) return;
      sound.paused = !!paused;
      if (paused) sound.context.suspend();
      else if (sound.started || navigator.userActivation?.hasBeenActive) startSound();
    },
    audioGain(gain) { sound.volume = gain; if (sound.gain) sound.gain.gain.value = gain; },
    audioPosition: () => frameNow(),
    // The screen's size in device pixels: what "native" draws at.
    screenSize(widthPointer, heightPointer) {
      const ratio = devicePixelRatio || 1;
      view().setInt32(widthPointer, Math.round(window.screen.width * ratio), true);
      view().setInt32(heightPointer, Math.round(window.screen.height * ratio), true);
    },
  };
}

function argumentsFromQuery() {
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
  if (query.has('start')) args.push('--start', query.get('start'));
  if (query.has('resolution')) args.push('--resolution', query.get('resolution'));
  if (query.has('scaling')) args.push('--scaling', query.get('scaling'));
  if (query.has('fps')) args.push('--fps', query.get('fps'));
  return args;
}

function finish(code, failure) {
  document.body.classList.toggle('report', !live);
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
  if (failure) problem(failure);
  else if (live) setStatus('The show has ended. Reload the page to play it again.');
  else setStatus('');
}

const stdoutLines = [];

async function main() {
  if (typeof WebAssembly !== 'object') {
    setStatus('This browser cannot run WebAssembly, which the show needs.');
    document.title = 'Quellbrook: no WebAssembly';
    return;
  }
  const programFile = jspi ? 'quellbrook.wasm' : 'quellbrook-asyncify.wasm';
  const program = fetch(programFile).then((r) => (r.ok ? WebAssembly.compileStreaming(r) : Promise.reject(new Error(`${programFile}: ${r.status}`))));
  const jpeg = await loadJpegDecoder('lib/jpeg-turbo.wasm');
  const files = new Map();
  const zip = await fetchBytes(`${dataFolder}demo.zip`, 'demo.zip');
  if (zip) files.set('demo.zip', zip);
  for (const name of tracks) {
    const bytes = await fetchBytes(`${dataFolder}${name}`, name);
    if (bytes) files.set(name, bytes);
  }
  await prepareSound(files);
  setStatus(live ? 'Preparing the show...' : 'Running...');

  const module = await program;
  const args = argumentsFromQuery();
  const fds = [
    new OpenFile(new File([])),
    ConsoleStdout.lineBuffered((line) => { stdoutLines.push(line); console.log(line); }),
    ConsoleStdout.lineBuffered(logLine),
    new PreopenDirectory('/', fileMap(files)),
  ];
  const wasi = new WASI(args, ['QB_NONINTERACTIVE=1'], fds, { debug: false });
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport, qb: imports(jpeg) });
  wasm = instance.exports;
  wasi.inst = instance;
  window.quellbrook = {
    args, logLines, stdoutLines,
    audioPosition: () => frameNow(),
    audioState: () => (sound.context ? sound.context.state : 'none'),
    track: () => (sound.source ? tracks[sound.track - 1] : ''),
    frames: () => frameWaiters,
    figures: null,
  };
  let code = 0, failure = '';
  // Loading takes the program a while before its first frame: let the page
  // show its status line first.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  try {
    if (jspi) await WebAssembly.promising(wasm._start)();
    else await asyncify.run(wasm, wasm._start);
  } catch (e) {
    if (e instanceof WASIProcExit) code = e.code;
    else { failure = `the program stopped: ${e.message || e}`; console.error(e); }
  }
  if (benchmark) {
    const json = fds[3].dir.contents.get('figures.json');
    if (json) window.quellbrook.figures = JSON.parse(new TextDecoder().decode(json.data));
  }
  finish(code, failure);
}

main().catch((e) => {
  console.error(e);
  setStatus(`The show could not start: ${e.message || e}`);
  document.title = `Quellbrook: ${e.message || e}`;
  if (shotTimes) document.title = `shots failed: ${e.message || e}`;
});
