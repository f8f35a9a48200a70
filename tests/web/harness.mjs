// SPDX-License-Identifier: MIT
// What the browser tests and the browser benchmarks share: Debian's chromium
// or firefox-esr started headless through puppeteer-core, the page served on 127.0.0.1 or
// opened as a file, a watch on the page's calls, the canvas read as palette
// indices, and the native headless driver's pictures to compare them with.
//   CUTCUBE_PAGE_DIR  the web preset's build (cutcube.html, split/)
//   CUTCUBE_HEADLESS  the native cutcube-headless
//   CUTCUBE_ENGINE    chromium (the default) or firefox
//   CHROMIUM          chromium (default: chromium on PATH)
//   FIREFOX           firefox (default: firefox-esr on PATH)
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

export const page_dir = process.env.CUTCUBE_PAGE_DIR;
export const headless = process.env.CUTCUBE_HEADLESS;

export const palette = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0], [170, 170, 170],
  [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85], [255, 85, 255], [255, 255, 85],
  [255, 255, 255],
];

// The bytes cutcube-headless reads for each key the tests press.
const ext = scan => [0, scan];
export const key_bytes = {
  ArrowUp: ext(72), ArrowLeft: ext(75), ArrowRight: ext(77), ArrowDown: ext(80),
  F1: ext(59), F2: ext(60), F3: ext(61), F4: ext(62), F5: ext(63), F6: ext(64), F7: ext(65),
  Numpad4: ext(75), Numpad8: ext(72), Numpad6: ext(77), Numpad2: ext(80), Numpad7: ext(71),
  Home: ext(71), KeyA: [97], KeyZ: [122], Digit7: [55], Space: [32], Escape: [27],
};

// ---- PNG, for the driver's pictures and the browser's screenshots -------

function unfilter(data, height, bytes_per_pixel, row_bytes) {
  const out = Buffer.alloc(row_bytes * height);
  for (let y = 0; y < height; ++y) {
    const filter = data[y * (row_bytes + 1)], row = data.subarray(y * (row_bytes + 1) + 1, (y + 1) * (row_bytes + 1));
    if (filter > 4) throw new Error(`PNG filter ${filter} in row ${y}`);
    const at = y * row_bytes, above = at - row_bytes;
    for (let x = 0; x < row_bytes; ++x) {
      const a = x >= bytes_per_pixel ? out[at + x - bytes_per_pixel] : 0;
      const b = y > 0 ? out[above + x] : 0;
      const c = x >= bytes_per_pixel && y > 0 ? out[above + x - bytes_per_pixel] : 0;
      let predicted = 0;
      if (filter == 1) {
        predicted = a;
      } else if (filter == 2) {
        predicted = b;
      } else if (filter == 3) {
        predicted = (a + b) >> 1;
      } else if (filter == 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[at + x] = (row[x] + predicted) & 255;
    }
  }
  return out;
}

// A colour's number in the palette as one hex digit ('x' for a colour not
// in it), by its red, green and blue packed in 24 bits.
const digit_of = new Map(palette.map(([r, g, b], at) => [(r << 16) | (g << 8) | b, at.toString(16).charCodeAt(0)]));
const digit_code = (r, g, b) => digit_of.get((r << 16) | (g << 8) | b) ?? 120;  // 'x'

// {width, height, rgb(x, y), digit(x, y), digits()} of an 8-bit RGB or RGBA,
// or 4/8-bit indexed PNG: digits() is the picture as one digit a pixel, row
// by row.
export function decode_png(bytes) {
  let at = 8, width, height, depth, type, colours;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (kind == 'IHDR') [width, height, depth, type] = [data.readUInt32BE(0), data.readUInt32BE(4), data[8], data[9]];
    if (kind == 'PLTE') colours = data;
    if (kind == 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const channels = {2: 3, 3: 1, 6: 4}[type];
  const row_bytes = Math.ceil((width * channels * depth) / 8);
  const raw = unfilter(zlib.inflateSync(Buffer.concat(idat)), height, Math.max(1, (channels * depth) >> 3), row_bytes);
  const entry = (x, y) =>
    depth == 8 ? raw[y * row_bytes + x] : (raw[y * row_bytes + (x >> 1)] >> (x & 1 ? 0 : 4)) & 15;
  const rgb = (x, y) => {
    if (type != 3) return [...raw.subarray(y * row_bytes + x * channels, y * row_bytes + x * channels + 3)];
    return [...colours.subarray(entry(x, y) * 3, entry(x, y) * 3 + 3)];
  };
  const entry_codes = [];
  for (let i = 0; type == 3 && i < colours.length / 3; ++i)
    entry_codes.push(digit_code(...colours.subarray(i * 3, i * 3 + 3)));
  const code = (x, y) => {
    if (type == 3) return entry_codes[entry(x, y)];
    const at = y * row_bytes + x * channels;
    return digit_code(raw[at], raw[at + 1], raw[at + 2]);
  };
  const digit = (x, y) => String.fromCharCode(code(x, y));
  const digits = () => {
    const out = Buffer.alloc(width * height);
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) out[y * width + x] = code(x, y);
    return out.toString('latin1');
  };
  return {width, height, rgb, digit, digits};
}

// The screen the native headless driver ends on after `keys` (and Esc), as
// one hex digit a pixel; each list of keys is drawn once.
const headless_frames = new Map();
export function headless_frame(keys) {
  const input = Buffer.from(keys.flatMap(key => key_bytes[key]).concat([27]));
  const known = headless_frames.get(input.toString('latin1'));
  if (known) return known;
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'cutcube-frame-')), 'frame.png');
  execFileSync(headless, ['--frame', file], {input});
  const frame = decode_png(fs.readFileSync(file)).digits();
  fs.rmSync(path.dirname(file), {recursive: true});
  headless_frames.set(input.toString('latin1'), frame);
  return frame;
}

// ---- The browser and the page -------------------------------------------

const types = {'.html': 'text/html', '.wasm': 'application/wasm', '.js': 'text/javascript', '.css': 'text/css',
               '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json'};

// A page that holds what the program's page holds and does nothing else: a
// 640x480 canvas, painted once with putImageData from the memory of a wasm
// instance as large as the program's (256 pages of 64 KiB, 16 MiB).
const holder = `<!doctype html><title>canvas and wasm</title><link rel="icon" href="data:,">
<canvas width="640" height="480"></canvas><script>
const memory = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 5, 6, 1, 1, 128, 2, 128, 2, 7, 5, 1, 1, 109, 2, 0]))).exports.m;
const context = document.querySelector('canvas').getContext('2d', {alpha: false});
context.putImageData(new ImageData(new Uint8ClampedArray(memory.buffer, 0, 640 * 480 * 4), 640, 480), 0, 0);
</script>`;

// Serves the web build; /blank.html, an empty page to measure against; and
// /holder.html, the canvas and the wasm memory alone (see holder). A page
// asked for with ?csp=POLICY comes with that Content-Security-Policy.
export async function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost'), name = url.pathname;
    if (url.searchParams.has('csp')) response.setHeader('Content-Security-Policy', url.searchParams.get('csp'));
    if (name == '/blank.html') return response.end('<!doctype html><title>blank</title><link rel="icon" href="data:,">');
    if (name == '/holder.html') return response.end(holder);
    const file = path.join(page_dir, path.normalize(name));
    if (!file.startsWith(page_dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    response.end(fs.readFileSync(file));
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return {url: name => `http://127.0.0.1:${server.address().port}/${name}`, close: () => server.close()};
}

export const fileurl = name => 'file://' + path.join(page_dir, name);

// The browser the tests drive: chromium, or firefox-esr with
// CUTCUBE_ENGINE=firefox (through WebDriver BiDi).
export const engine = process.env.CUTCUBE_ENGINE || 'chromium';

// CHROMIUM or FIREFOX, or the engine's program on PATH.
function program() {
  const [variable, name] = engine == 'firefox' ? ['FIREFOX', 'firefox-esr'] : ['CHROMIUM', 'chromium'];
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder, name);
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error(`${name} is neither on PATH nor named by ${variable} (./setup.sh test installs it)`);
}

export async function start_browser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `cutcube-${engine}-`));
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid() == 0) flags.push('--no-sandbox');  // chromium refuses to run as root with its sandbox
  // Imported here, so that listing the browser checks needs no puppeteer.
  const {default: puppeteer} = await import('puppeteer-core');
  const browser = await puppeteer.launch(engine == 'firefox'
    ? {browser: 'firefox', executablePath: program(), headless: true, userDataDir: profile}
    : {executablePath: program(), headless: true, args: flags});
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// Before the page's own script runs: counts the program's waits for a key
// and its presents, and records the codes it takes, by wrapping the page's
// half of the backend as it is made.
export function watch_program() {
  window.watch = {waits: 0, presents: 0, codes: [], taken: 0, shown: 0, stacks: []};
  window.Module = {};
  Object.defineProperty(Module, 'page', {
    configurable: true,
    set(page) {
      const {key_arrives, next_code, show} = page;
      page.key_arrives = () => {
        ++watch.waits;
        watch.stacks.push(Module.stackSave());  // where the program's stack is, waiting
        watch.taken = watch.codes.length;  // the codes taken before this wait
        return key_arrives();
      };
      page.next_code = () => {
        const code = next_code();
        if (code >= 0) watch.codes.push(code);
        return code;
      };
      page.show = (...area) => {
        const shown = show(...area);
        watch.shown = performance.now();
        ++watch.presents;
        return shown;
      };
      Object.defineProperty(Module, 'page', {value: page, writable: true, configurable: true});
    },
  });
}

// A new tab on `url` at `ratio` device pixels a CSS pixel (as a phone, with
// a touch screen, if `touch`), the program waiting for its first key (unless
// not `watched`), `before` run in it before its own script. Console errors,
// uncaught errors and requests made after the load are collected on the page.
export async function open_page(browser, url,
                                {ratio = 1, width = 1400, height = 1100, touch = false, watched = true, before} = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.requests = [];
  page.on('console', message => message.type() == 'error' && page.errors.push(message.text()));
  page.on('pageerror', error => page.errors.push('uncaught: ' + error.message));
  page.on('request', request => request.url().startsWith('data:') || page.requests.push(request.url()));
  await page.setViewport({width, height, deviceScaleFactor: ratio, isMobile: touch, hasTouch: touch});
  if (watched) await page.evaluateOnNewDocument(watch_program);
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url, {waitUntil: 'load'});
  // Puppeteer's touch screen does not make firefox's main pointer coarse:
  // the first touch shows the on-screen keys there.
  if (touch && engine == 'firefox') await page.touchscreen.tap(0, 0);
  if (watched) await page.waitForFunction(() => watch.waits >= 1);
  page.loaded = new Set(page.requests).size;
  return page;
}

// A key's name for page.keyboard: WebDriver BiDi knows Space by its text.
export const key_of = key => (key == 'Space' && engine == 'firefox' ? ' ' : key);

// Presses a key and waits until the program has answered it and waits for
// the next; the last key of a run (Esc, a fault) is waited for with `done`.
export async function press(page, key, {modifiers = [], done} = {}) {
  const waits = await page.evaluate(() => watch.waits);
  for (const modifier of modifiers) await page.keyboard.down(modifier);
  await page.keyboard.press(key_of(key));
  for (const modifier of [...modifiers].reverse()) await page.keyboard.up(modifier);
  if (done) return page.waitForFunction(done);
  await page.waitForFunction(n => watch.waits > n, {}, waits);
}

// Holds a key down for `count` presses, as a storm: the page queues keys
// while it draws, so only the last is waited for, with `done`.
export async function press_storm(page, key, count, done) {
  for (let i = 1; i < count; ++i) await page.keyboard.press(key_of(key));
  await press(page, key, {done});
}

// The canvas as one hex digit a pixel; 'x' for a colour not in the palette.
export function canvas_frame(page) {
  return page.evaluate(palette => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
    let pixels = '';
    for (let i = 0; i < data.length; i += 4) {
      const index = palette.findIndex(c => c[0] == data[i] && c[1] == data[i + 1] && c[2] == data[i + 2]);
      pixels += index < 0 ? 'x' : index.toString(16);
    }
    return pixels;
  }, palette);
}

// The page's main-thread time so far, in seconds, from the DevTools
// protocol: all its tasks, and the script among them.
export async function main_thread(page) {
  const session = page.session || (page.session = await page.createCDPSession());
  await session.send('Performance.enable');
  const {metrics} = await session.send('Performance.getMetrics');
  const value = name => metrics.find(metric => metric.name == name).value;
  return {tasks: value('TaskDuration'), script: value('ScriptDuration')};
}

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
