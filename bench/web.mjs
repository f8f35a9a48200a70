// SPDX-License-Identifier: MIT
// The browser page in headless chromium, measured: prints Markdown rows for
// bench/run's table. Each time is a median; the environment is the browser
// tests' (tests/web/harness.mjs), whose npm packages it uses.
//   0. The one-file page's size, gzipped at the highest level.
//   1. Navigation to the first frame painted, five loads with the cache off,
//      beside a blank page's load.
//   2. keydown to the present that answers it, Left and Right in turn, at the
//      initial view and at 32 F2, the zoom with the most pixel calls (as
//      bench/keypress finds it).
//   3. Navigation to the frame of a link of 1,000 keys painted, the same way.
//   4. The main thread's time from a tap's first listener to the present that
//      answers it, on the on-screen keys of a phone's touch screen, taps on
//      Left and Right in turn.
//   5. Timers set and animation frames asked while waiting 10 s after keys
//      and taps.
//   6. Main-thread task time while waiting 10 s, against a blank page's and
//      that of a page that only holds a canvas and a wasm memory like the
//      program's: each alone in the browser's front tab, in turn, five times.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {main_thread, open_page, page_dir, press, serve, sleep, start_browser} from '../tests/web/harness.mjs';

const median = values => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const row = (figure, measured, target, holds) =>
  console.log(`| ${figure} | ${measured} | ${target} | ${holds === undefined ? '—' : holds ? 'yes' : 'no'} |`);

// From the start of the navigation to the animation frame that paints the
// first present, and to the load event, in ms.
async function load_times(browser, url, watched) {
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  if (watched) {
    await page.evaluateOnNewDocument(() => {
      window.first_paint = new Promise(resolve => {
        const context = CanvasRenderingContext2D.prototype, put = context.putImageData;
        context.putImageData = function (...args) {
          put.apply(this, args);
          context.putImageData = put;
          requestAnimationFrame(() => resolve(performance.now()));
        };
      });
    });
  }
  await page.goto(url, {waitUntil: 'load'});
  const painted = watched ? await page.evaluate(() => first_paint) : NaN;
  const loaded = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
  await page.close();
  return {painted, loaded};
}

// A link of 1,000 keys that turn, zoom and colour but never fault.
const thousand = Array(100).fill('left,up,f2,right,f1,down,f3,left,left,up').join(',');

// Before the page's own listeners: when the main thread starts on a tap.
function tap_starts() {
  window.tap_at = [];
  addEventListener('pointerdown', () => tap_at.push(performance.now()), true);
}

// The main thread's time from the first listener of a tap on an on-screen
// key to the end of the present it leads to, in ms, over `taps` taps.
async function tap_times(page, taps) {
  const times = [];
  for (let i = 0; i < taps; ++i) {
    const box = await (await page.$(`button[data-key=${i % 2 ? 'ArrowRight' : 'ArrowLeft'}]`)).boundingBox();
    const waits = await page.evaluate(() => watch.waits);
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction(n => watch.waits > n, {}, waits);
    times.push(await page.evaluate(() => watch.shown - tap_at[tap_at.length - 1]));
  }
  return times;
}

// Counts the timers and animation frames the page asks for, from its start.
function count_timers() {
  window.asked = {timers: 0, frames: 0};
  for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame']) {
    const original = window[name];
    window[name] = function (...args) {
      ++asked[name == 'requestAnimationFrame' ? 'frames' : 'timers'];
      return original.apply(this, args);
    };
  }
}

// keydown to the end of the present it leads to, in ms, over `presses` keys.
async function key_times(page, presses) {
  await page.evaluate(() => {
    window.keyat = [];
    addEventListener('keydown', event => keyat.push(event.timeStamp), true);
  });
  const times = [];
  for (let i = 0; i < presses; ++i) {
    await press(page, i % 2 ? 'ArrowRight' : 'ArrowLeft');
    times.push(await page.evaluate(() => watch.shown - keyat[keyat.length - 1]));
  }
  return times;
}

const server = await serve();
const browser = await start_browser();
try {
  const gzipped = zlib.gzipSync(fs.readFileSync(path.join(page_dir, 'cutcube.html')), {level: 9}).length;
  row('page: the one-file page, gzipped', `${(gzipped / 1000).toFixed(1)} KB`, '≤ 45 KB', gzipped <= 45000);

  const page = [], blank = [];
  for (let i = 0; i < 5; ++i) {
    page.push(await load_times(browser, server.url('cutcube.html'), true));
    blank.push(await load_times(browser, server.url('blank.html'), false));
  }
  const painted = median(page.map(t => t.painted)), loaded = median(page.map(t => t.loaded));
  const blank_loaded = median(blank.map(t => t.loaded));
  row(`page: navigation to first frame painted, cache off (load event ${loaded.toFixed(1)} ms; a blank page's ` +
        `${blank_loaded.toFixed(1)} ms)`, `${painted.toFixed(1)} ms`, '≤ 100 ms', painted <= 100);

  const replayed = [];
  for (let i = 0; i < 5; ++i) replayed.push((await load_times(browser, server.url('cutcube.html#' + thousand), true)).painted);
  const linked = median(replayed);
  row('page: navigation to the frame of a link of 1,000 keys painted, cache off', `${linked.toFixed(1)} ms`, '≤ 200 ms',
      linked <= 200);

  const phone = await open_page(browser, server.url('cutcube.html'),
                               {ratio: 3, width: 390, height: 844, touch: true, before: tap_starts});
  const tapped = median(await tap_times(phone, 41));
  row('page: tap on an on-screen key to the next present, main thread, a phone', `${tapped.toFixed(2)} ms`, '≤ 2 ms', tapped <= 2);
  await phone.close();

  const counted = await browser.newPage();
  await counted.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  await counted.evaluateOnNewDocument(count_timers);
  await counted.goto(server.url('cutcube.html'), {waitUntil: 'load'});
  for (const key of ['ArrowLeft', 'F2', 'F1']) await counted.keyboard.press(key);
  for (const key of ['ArrowUp', 'F3']) {
    const box = await (await counted.$(`button[data-key=${key}]`)).boundingBox();
    await counted.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  }
  await sleep(1000);  // past the last change of the address
  const before = await counted.evaluate(() => ({...asked}));
  await sleep(10000);
  const after = await counted.evaluate(() => ({...asked}));
  const idle = after.timers - before.timers + after.frames - before.frames;
  row(`page: timers and animation frames asked while waiting 10 s after keys and taps (${before.timers} timers ` +
        'before it)', `${idle}`, '0', idle == 0);
  await counted.close();

  const program = await open_page(browser, server.url('cutcube.html'));
  const initial = median(await key_times(program, 41));
  row('page: keydown to the next present, initial view', `${initial.toFixed(2)} ms`, '≤ 2 ms', initial <= 2);
  for (let i = 0; i < 32; ++i) await press(program, 'F2');
  const busiest = median(await key_times(program, 41));
  row('page: keydown to the next present, zoom with the most pixel calls (32 F2)', `${busiest.toFixed(2)} ms`,
      '≤ 5 ms', busiest <= 5);
  await program.close();

  // Each page alone and in front, as the page a user waits in is. A tab in
  // the background is no fair yardstick: 10 s after a tab is hidden the
  // browser hands back the memory its renderer freed, once, and that takes
  // longer the more the page has used. The first page the browser shows
  // costs it more than any after, so one is shown and closed first.
  const idle_pages = ['cutcube.html', 'blank.html', 'holder.html'], used = idle_pages.map(() => []);
  const waiting = async (url, watched) => {
    const page = await open_page(browser, url, {watched});
    await page.bringToFront();
    await sleep(6000);  // past the engine's own work after a load
    const before = await main_thread(page);
    await sleep(10000);
    const tasks = (await main_thread(page)).tasks - before.tasks;
    await page.close();
    return tasks;
  };
  await waiting(server.url('blank.html'), false);
  for (let i = 0; i < 5; ++i)
    for (let j = 0; j < idle_pages.length; ++j) {
      const k = (i + j) % idle_pages.length;
      used[k].push(await waiting(server.url(idle_pages[k]), k == 0));
    }
  const [mine, theirs, held] = used.map(median), ratio = mine / theirs, held_ratio = mine / held;
  row(`page: main-thread time waiting 10 s, against a blank page (${(mine * 1000).toFixed(2)} ms, ` +
        `${(theirs * 1000).toFixed(2)} ms)`, `${ratio.toFixed(2)}×`, '≤ 1.1×', ratio <= 1.1);
  row(`page: main-thread time waiting 10 s, against a blank page holding a 640x480 canvas and 16 MiB of wasm ` +
        `memory (${(mine * 1000).toFixed(2)} ms, ${(held * 1000).toFixed(2)} ms)`, `${held_ratio.toFixed(2)}×`, '—');
} finally {
  await browser.close();
  server.close();
}
