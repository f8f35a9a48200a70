// SPDX-License-Identifier: MIT
// The browser page in Debian's chromium, headless: each check drives the
// real page with real key events and reads what it shows.
//   node browser.mjs CHECK   (see `checks` below; the environment as in harness.mjs)
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import {
  canvas_frame, decode_png, fileurl, headless_frame, index_of, key_bytes, main_thread, open_page, press, serve, sleep,
  start_browser, watch_program,
} from './harness.mjs';

const ended_line = 'The program has ended. Reload the page to run it again.';
const mixed_keys = ['ArrowLeft', 'ArrowUp', 'F1', 'F2', 'F2', 'Numpad4', 'KeyA', 'Numpad8', 'F3', 'F4', 'F5',
                   'ArrowRight', 'Digit7', 'F6', 'ArrowDown', 'Numpad7', 'F1', 'Space', 'F5', 'F2'];

// The lines the page shows under its canvas, or in its place.
const shown_lines = page => page.evaluate(
  () => [...document.querySelectorAll('#line p, #unstarted')].filter(p => p.getClientRects().length).map(p => p.textContent));

function no_errors(page, expected = []) {
  assert.deepEqual(page.errors, expected, 'console errors');
}

// The page loaded itself and asked for nothing more; it keeps no state.
async function nothing_fetched_or_kept(page, loads) {
  assert.equal(page.loaded, loads, `requests at load: ${page.requests.join(', ')}`);
  assert.equal(page.requests.length, loads, `requests after load: ${page.requests.slice(loads).join(', ')}`);
  const kept = await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]);
  assert.deepEqual(kept, ['', 0, 0], 'cookies and storage');
}

async function same_screens(page, keys, where) {
  assert.equal(await canvas_frame(page), headless_frame([]), `first frame, ${where}`);
  for (let i = 0; i < keys.length; ++i) {
    await press(page, keys[i]);
    assert.equal(await canvas_frame(page), headless_frame(keys.slice(0, i + 1)), `after ${keys.slice(0, i + 1)}, ${where}`);
  }
}

// Where the canvas is, in device pixels, and the room the page had for it.
// CSS lays out in 64ths of a pixel, so a length like 2560 / 1.5 comes back a
// hair off a device pixel; painted, its edges land on whole ones.
async function placement(page) {
  const at = await page.evaluate(() => {
    const ratio = devicePixelRatio, box = document.getElementById('screen').getBoundingClientRect();
    const header = document.querySelector('header').getBoundingClientRect().bottom;
    return {ratio, left: box.left * ratio, top: box.top * ratio, width: box.width * ratio, height: box.height * ratio,
            room: [innerWidth * ratio, (innerHeight - header) * ratio]};
  });
  for (const name of ['left', 'top', 'width', 'height']) {
    assert.ok(Math.abs(at[name] - Math.round(at[name])) < 0.05, `${name} in whole device pixels: ${JSON.stringify(at)}`);
    at[name] = Math.round(at[name]);
  }
  at.scale = at.width / 640;
  return at;
}

// Whole device pixels, with two lines' room under the canvas.
function fitting_scale(at) {
  const [width, height] = at.room;
  return Math.max(1, Math.floor(Math.min(Math.floor(width) / 640, (Math.floor(height) - Math.ceil(40 * at.ratio)) / 480)));
}

async function whole_squares(page, at, where) {
  assert.ok(Number.isInteger(at.scale) && at.height == 480 * at.scale, `a whole scale ${where}: ${JSON.stringify(at)}`);
  const screen = await canvas_frame(page);
  const shot = decode_png(Buffer.from(await page.screenshot({type: 'png'})));
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const sx = Math.floor((x - at.left) / at.scale), sy = Math.floor((y - at.top) / at.scale);
      if (sx < 0 || sx >= 640 || sy < 0 || sy >= 480) continue;
      const got = index_of(...shot.rgb(x, y)).toString(16);
      if (got != screen[sy * 640 + sx])
        assert.fail(`device pixel ${x},${y} is ${shot.rgb(x, y)}, not colour ${screen[sy * 640 + sx]} ${where}`);
    }
  }
}

const checks = {
  // From a server, the single file and the one with its wasm beside it; and
  // the single file opened as a file.
  async framesEqualTheHeadlessDriver(browser, server) {
    for (const [url, loads] of [[server.url('cutcube.html'), 1], [server.url('split/cutcube.html'), 3],
                                [fileurl('cutcube.html'), 1]]) {
      const page = await open_page(browser, url);
      await same_screens(page, mixed_keys, url);
      await nothing_fetched_or_kept(page, loads);
      no_errors(page);
      await page.close();
    }
  },

  // Each canvas pixel is a whole square of device pixels in its palette
  // colour, at the largest whole scale that fits, centred; a resize rescales.
  async scalesByWholeDevicePixels(browser, server) {
    const cases = [[1, 1400, 1100, 2], [1.5, 1400, 1100, 3], [2, 1400, 1100, 4], [1.5, 700, 600, 1], [1, 650, 400, 1]];
    for (const [ratio, width, height, scale] of cases) {
      const where = `at ${ratio}, ${width}x${height}`;
      const page = await open_page(browser, server.url('cutcube.html'), {ratio, width, height});
      await press(page, 'ArrowLeft');
      await press(page, 'F1');
      assert.equal(await canvas_frame(page), headless_frame(['ArrowLeft', 'F1']), `the screen ${where}`);
      const at = await placement(page);
      assert.equal(at.scale, scale, `scale ${where}`);
      assert.equal(at.scale, fitting_scale(at), `the largest that fits ${where}`);
      assert.equal(at.left, Math.floor((Math.floor(width * ratio) - 640 * scale) / 2), `centred ${where}`);
      await whole_squares(page, at, where);
      if (ratio == 1 && width == 1400) fs.writeFileSync(process.env.CUTCUBE_SCREENSHOT, await page.screenshot());
      await page.setViewport({width: 2000, height: 1500, deviceScaleFactor: ratio});
      await page.waitForFunction(s => document.getElementById('screen').getBoundingClientRect().width > 640 * s / devicePixelRatio, {}, scale);
      const resized = await placement(page);
      assert.equal(resized.scale, fitting_scale(resized), `after a resize ${where}`);
      await whole_squares(page, resized, `after a resize ${where}`);
      no_errors(page);
      await page.close();
    }
  },

  // Alt+Enter is the page's own: full screen and back, and no code for the program.
  async altEnterTogglesFullScreenUnseen(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    await press(page, 'F1');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => document.fullscreenElement == document.documentElement);
    await press(page, 'ArrowLeft');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => document.fullscreenElement == null);
    assert.deepEqual(await page.evaluate(() => watch.codes), [0, 59, 0, 75], 'the codes the program took');
    assert.equal(await canvas_frame(page), headless_frame(['F1', 'ArrowLeft']));
    no_errors(page);
    await page.close();
  },

  // Keys by position give the window's codes: a table of key events, each
  // as KeyboardEvent makes it, and the codes the program takes for it.
  async keysGiveTheWindowsCodes(browser, server) {
    const ext = scan => [0, scan];
    const cases = [
      [{code: 'Enter', key: 'Enter'}, [13]], [{code: 'Enter', key: 'Enter', ctrlKey: true}, [10]],
      [{code: 'NumpadEnter', key: 'Enter'}, [13]], [{code: 'Backspace', key: 'Backspace'}, [8]],
      [{code: 'Backspace', key: 'Backspace', ctrlKey: true}, [127]],
      [{code: 'Backspace', key: 'Backspace', altKey: true}, ext(14)], [{code: 'Tab', key: 'Tab'}, [9]],
      [{code: 'Tab', key: 'Tab', shiftKey: true}, ext(15)], [{code: 'KeyA', key: 'a', ctrlKey: true}, [1]],
      [{code: 'KeyQ', key: 'a', ctrlKey: true}, [1]],  // Ctrl with a letter goes by the letter (AZERTY)
      [{code: 'KeyZ', key: 'Z', ctrlKey: true, shiftKey: true}, [26]], [{code: 'KeyQ', key: 'q', altKey: true}, ext(16)],
      [{code: 'KeyM', key: 'm', altKey: true}, ext(50)], [{code: 'Digit2', key: '2', ctrlKey: true}, ext(3)],
      [{code: 'Digit6', key: '6', ctrlKey: true}, [30]], [{code: 'Minus', key: '-', ctrlKey: true}, [31]],
      [{code: 'Backslash', key: '\\', ctrlKey: true}, [28]], [{code: 'Digit1', key: '1', altKey: true}, ext(120)],
      [{code: 'F1', key: 'F1', shiftKey: true}, ext(84)], [{code: 'F1', key: 'F1', ctrlKey: true}, ext(94)],
      [{code: 'F1', key: 'F1', altKey: true}, ext(104)], [{code: 'F10', key: 'F10'}, ext(68)],
      [{code: 'F11', key: 'F11'}, ext(133)], [{code: 'F12', key: 'F12', altKey: true}, ext(140)],
      [{code: 'ArrowUp', key: 'ArrowUp', ctrlKey: true}, ext(141)], [{code: 'Home', key: 'Home'}, ext(71)],
      [{code: 'End', key: 'End'}, ext(79)], [{code: 'PageUp', key: 'PageUp'}, ext(73)],
      [{code: 'PageDown', key: 'PageDown'}, ext(81)], [{code: 'Insert', key: 'Insert'}, ext(82)],
      [{code: 'Delete', key: 'Delete'}, ext(83)], [{code: 'Numpad8', key: 'ArrowUp'}, ext(72)],
      [{code: 'Numpad8', key: '8', modifierNumLock: true}, [56]],
      [{code: 'Numpad8', key: 'ArrowUp', modifierNumLock: true, shiftKey: true}, ext(72)],
      [{code: 'NumpadDecimal', key: 'Delete'}, ext(83)], [{code: 'Numpad0', key: 'Insert', ctrlKey: true}, ext(146)],
      [{code: 'KeyA', key: 'A', shiftKey: true}, [65]], [{code: 'Digit7', key: '/', shiftKey: true}, [47]],
      [{code: 'KeyE', key: 'é'}, [233]], [{code: 'KeyE', key: '€'}, []], [{code: 'Quote', key: 'Dead'}, []],
      [{code: 'ShiftLeft', key: 'Shift', shiftKey: true}, []], [{code: 'KeyA', key: 'a', ctrlKey: true, altKey: true}, ext(30)],
      [{code: 'Escape', key: 'Escape', altKey: true}, ext(1)], [{code: 'Escape', key: 'Escape'}, [27]],
    ];
    const page = await open_page(browser, server.url('cutcube.html'));
    await page.evaluate(events => {
      for (const init of events) dispatchEvent(new KeyboardEvent('keydown', {...init, bubbles: true, cancelable: true}));
    }, cases.map(c => c[0]));
    await page.waitForFunction(() => document.getElementById('line').innerText.trim() != '');
    assert.deepEqual(await page.evaluate(() => watch.codes), cases.flatMap(c => c[1]));
    no_errors(page);
    await page.close();
  },

  // Every row of the key table, as CUTCUBE_KEY_ROWS (tests/key_rows.cpp)
  // prints it: the page's copy holds it as it is, and the key, alone and with
  // Shift, Ctrl or Alt, NumLock off and on, gives the row's codes. The events
  // carry no text and no letter, so that only the table counts; the test
  // takes each key's codes itself while the program waits on.
  async everyRowOfTheKeyTable(browser, server) {
    const rows = JSON.parse(execFileSync(process.env.CUTCUBE_KEY_ROWS, {encoding: 'utf8'}));
    const page = await open_page(browser, server.url('cutcube.html'));
    assert.deepEqual(await page.evaluate(() => Object.entries(Module.key_table)),
                     rows.map(row => [row.code, [row.plain, row.shift, row.ctrl, row.alt, ...(row.keypad ? [true] : [])]]));
    const held = [[{}, 'plain'], [{shiftKey: true}, 'shift'], [{ctrlKey: true}, 'ctrl'], [{altKey: true}, 'alt']];
    const cases = rows.flatMap(row => held.flatMap(([modifiers, column]) => [false, true].map(numlock => {
      const code = row.keypad && numlock != Boolean(modifiers.shiftKey) ? 0 : row[column];  // 0: the digit, as text
      const event = {code: row.code, key: 'Unidentified', ...modifiers, modifierNumLock: numlock};
      return [event, code == 0 ? [] : code & 256 ? [0, code & 255] : [code]];
    })));
    const got = await page.evaluate(events => {
      const take = Module.page.next_code;
      Module.page.next_code = () => -1;
      const codes = events.map(init => {
        dispatchEvent(new KeyboardEvent('keydown', {...init, bubbles: true, cancelable: true}));
        const given = [];
        for (let code; (code = take()) >= 0;) given.push(code);
        return given;
      });
      Module.page.next_code = take;
      return codes;
    }, cases.map(c => c[0]));
    cases.forEach(([event, codes], i) => assert.deepEqual(got[i], codes, JSON.stringify(event)));
    no_errors(page);
    await page.close();
  },

  // Every key the program takes is kept from the browser; others are not.
  async takenKeysAreKeptFromTheBrowser(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    await page.evaluate(() => {
      window.prevented = [];
      addEventListener('keydown', event => prevented.push(event.code + ':' + event.defaultPrevented));
    });
    for (const key of ['F1', 'F3', 'F5', 'Tab', 'KeyA']) await press(page, key);
    await press(page, 'KeyR', {modifiers: ['Control']});
    await page.keyboard.press('ShiftLeft');
    await sleep(100);
    assert.deepEqual(await page.evaluate(() => prevented),
                     ['F1:true', 'F3:true', 'F5:true', 'Tab:true', 'KeyA:true', 'ControlLeft:false', 'KeyR:true',
                      'ShiftLeft:false']);
    assert.deepEqual(await page.evaluate(() => watch.codes), [0, 59, 0, 61, 0, 63, 9, 97, 18]);
    no_errors(page);
    await page.close();
  },

  // Keys still queued when the page loses focus and is hidden are all taken:
  // the keys and the loss come in one turn of the page, before the program
  // takes any of them.
  async queuedKeysOutliveLosingFocus(browser, server) {
    const keys = ['ArrowLeft', 'ArrowUp', 'F2', 'F1', 'ArrowRight', 'F4', 'F5', 'ArrowDown'];
    const page = await open_page(browser, server.url('cutcube.html'));
    await page.evaluate(codes => {
      for (const code of codes) dispatchEvent(new KeyboardEvent('keydown', {code, key: code, bubbles: true, cancelable: true}));
      document.activeElement.blur();
      for (const name of ['blur', 'pagehide']) dispatchEvent(new Event(name));
      document.dispatchEvent(new Event('visibilitychange'));
    }, keys);
    const other = await browser.newPage();  // in front of it for a while
    await page.bringToFront();
    await other.close();
    await page.waitForFunction(n => watch.codes.length >= n, {}, 2 * keys.length);
    assert.equal(await canvas_frame(page), headless_frame(keys));
    no_errors(page);
    await page.close();
  },

  // Esc clears the canvas and leaves the line; the page listens no more.
  async escEndsWithTheLine(browser, server) {
    const page = await open_page(browser, fileurl('cutcube.html'));
    await press(page, 'ArrowLeft');
    await press(page, 'Escape', {done: () => document.getElementById('line').innerText.trim() != ''});
    assert.equal(await page.evaluate(() => document.getElementById('line').innerText.trim()), ended_line);
    assert.match(await canvas_frame(page), /^0+$/, 'the canvas is cleared');
    await page.evaluate(() => {
      window.prevented = [];
      addEventListener('keydown', event => prevented.push(event.defaultPrevented));
    });
    await page.keyboard.press('ArrowLeft');
    await sleep(100);
    assert.deepEqual(await page.evaluate(() => [prevented, watch.waits]), [[false], 2], 'nothing listens or waits');
    no_errors(page);
    await page.close();
  },

  // Held long enough F4 reaches the fault: its message on the page and in
  // the console, and the page goes on answering.
  async f4StormShowsTheFault(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    const message = 'Floating point error: Domain.';
    for (let i = 0; i < 168; ++i) await press(page, 'F4');
    await press(page, 'F4', {done: () => document.getElementById('line').innerText.includes('Domain')});
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#line p')].map(p => p.textContent)),
                     [message, ended_line]);
    const started = Date.now();
    assert.equal(await page.evaluate(() => 6 * 7), 42);
    assert.ok(Date.now() - started < 1000, 'the page answers');
    await sleep(200);
    no_errors(page, [message]);
    await page.close();
  },

  // The split page runs under a policy that forbids inline script; a page
  // that cannot start (its script or its WebAssembly forbidden, no 2D
  // canvas) or cannot draw (putImageData throws) says why in one line, and
  // nothing on it fails uncaught.
  async startsUnderAStrictPolicyOrSaysWhyNot(browser, server) {
    const strict = "script-src 'self' 'wasm-unsafe-eval'";
    const runs = await open_page(browser, server.url('split/cutcube.html?csp=' + encodeURIComponent(strict)));
    await same_screens(runs, ['ArrowLeft', 'F1', 'F2'], 'under ' + strict);
    no_errors(runs);
    await runs.close();
    const no_canvas = () => (HTMLCanvasElement.prototype.getContext = () => null);
    const no_drawing = () => (CanvasRenderingContext2D.prototype.putImageData = () => {
      throw new Error('no drawing here');
    });
    const cases = [
      ['cutcube.html', "default-src 'self'", null, /^The program could not start: this page's script did not run\.$/],
      ['split/cutcube.html', "default-src 'self'", null, /^The program could not start: .*WebAssembly/],
      ['cutcube.html', strict, null, /^The program could not start: this page's script did not run\.$/],
      ['cutcube.html', "script-src 'unsafe-inline'", null, /^The program could not start: .*WebAssembly/],
      ['cutcube.html', '', no_canvas, /^The program could not start: the browser gives this page no 2D canvas$/],
      ['split/cutcube.html', '', no_drawing, /^The program could not draw: no drawing here$/],
    ];
    for (const [file, policy, before, said] of cases) {
      const where = `${file} ${policy || before.name}`;
      const page = await open_page(browser, server.url(file + (policy ? '?csp=' + encodeURIComponent(policy) : '')),
                                  {watched: false, before});
      for (const deadline = Date.now() + 10000; (await shown_lines(page)).length == 0 && Date.now() < deadline;)
        await sleep(20);
      await sleep(200);  // time for any line more, or an uncaught error
      const shown = await shown_lines(page);
      assert.equal(shown.length, 1, `one line, ${where}: ${JSON.stringify(shown)}`);
      assert.match(shown[0], said, where);
      assert.deepEqual(page.errors.filter(error => error.startsWith('uncaught')), [], `uncaught errors, ${where}`);
      await page.close();
    }
  },

  // Keys pressed while the page loads (its wasm held back until they all
  // came) are all taken, in order.
  async keysPressedWhileLoadingAreTaken(browser, server) {
    const keys = [...mixed_keys, ...mixed_keys];
    const page = await browser.newPage();
    page.errors = [];
    page.on('pageerror', error => page.errors.push('uncaught: ' + error.message));
    await page.evaluateOnNewDocument(watch_program);
    await page.setRequestInterception(true);
    let release;
    const held = new Promise(resolve => (release = resolve));
    page.on('request', request => (request.url().endsWith('.wasm') ? held.then(() => request.continue()) : request.continue()));
    await page.goto(server.url('split/cutcube.html'), {waitUntil: 'domcontentloaded'});
    assert.equal(await page.evaluate(() => watch.waits), 0, 'the program has not started');
    for (const key of keys) await page.keyboard.press(key);
    release();
    const codes = keys.reduce((count, key) => count + key_bytes[key].length, 0);
    await page.waitForFunction(n => watch.codes.length >= n && watch.waits > 0, {}, codes);
    assert.equal(await canvas_frame(page), headless_frame(keys));
    no_errors(page);
    await page.close();
  },

  // Waiting for a key runs no script at all, and takes no more of the main
  // thread than a blank page. For the first seconds after a load the engine
  // finishes its own work on the script and the wasm (a millisecond or two);
  // both pages are left that long first.
  async idleAsABlankPage(browser, server) {
    const program = await open_page(browser, server.url('cutcube.html'));
    const blank = await open_page(browser, server.url('blank.html'), {watched: false});
    await sleep(6000);
    const before = [await main_thread(program), await main_thread(blank)];
    await sleep(10000);
    const after = [await main_thread(program), await main_thread(blank)];
    const tasks = after.map((a, i) => a.tasks - before[i].tasks), script = after[0].script - before[0].script;
    console.log(`main-thread task time over 10 s: page ${tasks[0].toFixed(4)} s (script ${script.toFixed(4)} s), ` +
                `blank page ${tasks[1].toFixed(4)} s`);
    assert.equal(script, 0, 'script while waiting');
    // A millisecond of slack: the browser's own tasks, the protocol's calls
    // among them, vary by that much between two idle pages.
    assert.ok(tasks[0] <= tasks[1] + 0.001, `page ${tasks[0]} s against blank ${tasks[1]} s`);
    assert.equal(await program.evaluate(() => watch.waits), 1, 'still waiting for the first key');
    no_errors(program);
  },
};

const name = process.argv[2];
if (!checks[name]) {
  console.error(`usage: node browser.mjs ${Object.keys(checks).join('|')}`);
  process.exit(2);
}
const server = await serve();
const browser = await start_browser();
try {
  await checks[name](browser, server);
  console.log(`${name}: passed`);
} finally {
  await browser.close();
  server.close();
}
