// SPDX-License-Identifier: MIT
// The browser page in Debian's chromium, headless: each check drives the
// real page with real key events and reads what it shows.
//   node browser.mjs CHECK [CASE]   (see `checks` below; the environment as in
//   harness.mjs). A check over a table of cases runs only the one numbered
//   CASE, from 0, when it is given.
//   node browser.mjs --list   every check, one a line, and after a colon the
//   number of its cases for a check over a table, as tests/CMakeLists.txt
//   registers them.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {
  canvas_frame, decode_png, engine, fileurl, headless_frame, key_bytes, key_of, main_thread, open_page,
  press, press_storm, serve, sleep, start_browser, watch_program,
} from './harness.mjs';

const ended_line = 'The program has ended. Run again';
const fault_line = 'Floating point error: Domain.';
const mixed_keys = ['ArrowLeft', 'ArrowUp', 'F1', 'F2', 'F2', 'Numpad4', 'KeyA', 'Numpad8', 'F3', 'F4', 'F5',
                   'ArrowRight', 'Digit7', 'F7', 'ArrowDown', 'Numpad7', 'F1', 'Space', 'F5', 'F2'];

// The pictures for the README, in CUTCUBE_SHOTS if it is set.
async function screenshot(page, name) {
  if (!process.env.CUTCUBE_SHOTS) return;
  fs.mkdirSync(process.env.CUTCUBE_SHOTS, {recursive: true});
  fs.writeFileSync(path.join(process.env.CUTCUBE_SHOTS, name + '.png'), await page.screenshot());
}

// The lines the page shows under its canvas, or in its place.
const shown_lines = page => page.evaluate(
  () => [...document.querySelectorAll('#line p, #unstarted')].filter(p => p.getClientRects().length).map(p => p.textContent));

function no_errors(page, expected = []) {
  assert.deepEqual(page.errors, expected, 'console errors');
}

// The page loaded itself and asked for nothing more; it keeps no state.
async function nothing_fetched_or_kept(page, loads) {
  const asked = new Set(page.requests);  // the icon may be asked for twice
  assert.equal(page.loaded, loads, `requests at load: ${page.requests.join(', ')}`);
  assert.equal(asked.size, loads, `requests after load: ${page.requests.join(', ')}`);
  const kept = await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]);
  assert.deepEqual(kept, ['', 0, 0], 'cookies and storage');
}

// Fingers on the touch screen: down at their points, moved, and up. The
// DevTools protocol's touch events in chromium, WebDriver BiDi's touch
// pointers in firefox.
async function fingers(page) {
  if (engine == 'firefox') {
    let handles = [];
    return {
      down: async (...points) => {
        handles = [];
        for (const [x, y] of points) handles.push(await page.touchscreen.touchStart(x, y));
      },
      move: async (...points) => {
        for (const [i, [x, y]] of points.entries()) await handles[i].move(x, y);
      },
      up: async () => {
        for (const handle of handles) await handle.end();
      },
    };
  }
  const session = await page.createCDPSession();
  const send = (type, points) =>
    session.send('Input.dispatchTouchEvent', {type, touchPoints: points.map(([x, y], id) => ({x, y, id}))});
  return {down: (...points) => send('touchStart', points), move: (...points) => send('touchMove', points),
          up: () => send('touchEnd', [])};
}

// The middle of the on-screen key for `key`, in CSS pixels.
async function button_centre(page, key) {
  const box = await (await page.$(`button[data-key=${key}]`)).boundingBox();
  return {x: box.x + box.width / 2, y: box.y + box.height / 2};
}

async function same_screens(page, keys, where) {
  assert.equal(await canvas_frame(page), headless_frame([]), `first frame, ${where}`);
  for (let i = 0; i < keys.length; ++i) {
    await press(page, keys[i]);
    assert.equal(await canvas_frame(page), headless_frame(keys.slice(0, i + 1)), `after ${keys.slice(0, i + 1)}, ${where}`);
  }
}

// Where the canvas is, in device pixels, and the room the page left it.
// CSS lays out in 64ths of a pixel, so a length like 2560 / 1.5 comes back a
// hair off a device pixel; painted, its edges land on whole ones.
async function placement(page) {
  const at = await page.evaluate(() => {
    const ratio = devicePixelRatio, box = document.getElementById('screen').getBoundingClientRect();
    const room = document.getElementById('room').getBoundingClientRect();
    return {ratio, left: box.left * ratio, top: box.top * ratio, width: box.width * ratio, height: box.height * ratio,
            room: [Math.floor(room.right * ratio) - Math.ceil(room.left * ratio),
                   Math.floor(room.bottom * ratio) - Math.ceil(room.top * ratio)],
            layout: ['beside', 'tight'].find(name => document.body.classList.contains(name)) || 'over'};
  });
  for (const name of ['left', 'top', 'width', 'height']) {
    assert.ok(Math.abs(at[name] - Math.round(at[name])) < 0.05, `${name} in whole device pixels: ${JSON.stringify(at)}`);
    at[name] = Math.round(at[name]);
  }
  at.scale = at.width / 640;
  return at;
}

// The boxes of the picture, the lines and the buttons, in CSS pixels: each
// inside the window, and none over another.
async function apart(page, where) {
  const {boxes, width, height} = await page.evaluate(() => {
    const shown = [...document.querySelectorAll('canvas, #words, #under p, button')].filter(e => e.getClientRects().length);
    return {boxes: shown.map(e => {
      const {left, top, right, bottom} = e.getBoundingClientRect();
      const name = e.tagName == 'P' ? e.id || 'line' : e.id || e.dataset.key || e.textContent;  // #words: the words
      return {name, left, top, right, bottom};
    }), width: innerWidth, height: innerHeight};
  });
  const slack = 0.02;
  for (const box of boxes) {
    assert.ok(box.left >= -slack && box.top >= -slack && box.right <= width + slack && box.bottom <= height + slack,
              `${box.name} inside the window ${where}: ${JSON.stringify(box)}`);
  }
  for (const [i, a] of boxes.entries()) {
    for (const b of boxes.slice(i + 1)) {
      if (a.name == 'line' && b.name == 'Run again') continue;  // the button is on its line
      const over = Math.min(a.right, b.right) - Math.max(a.left, b.left) > slack &&
                   Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > slack;
      assert.ok(!over, `${a.name} and ${b.name} overlap ${where}: ${JSON.stringify([a, b])}`);
    }
  }
  return boxes;
}

async function whole_squares(page, at, where) {
  assert.ok(Number.isInteger(at.scale) && at.height == 480 * at.scale, `a whole scale ${where}: ${JSON.stringify(at)}`);
  const screen = await canvas_frame(page);
  const shot = decode_png(Buffer.from(await page.screenshot({type: 'png'})));
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const sx = Math.floor((x - at.left) / at.scale), sy = Math.floor((y - at.top) / at.scale);
      if (sx < 0 || sx >= 640 || sy < 0 || sy >= 480) continue;
      const got = shot.digit(x, y);
      if (got != screen[sy * 640 + sx])
        assert.fail(`device pixel ${x},${y} is ${shot.rgb(x, y)}, not colour ${screen[sy * 640 + sx]} ${where}`);
    }
  }
}

// The cases to run: all, or the one named on the command line. While the
// checks are listed, each is called without a browser, and a check over a
// table, which hands it here before it opens anything, ends here with the
// number of its cases.
const only = process.argv[3] === undefined ? undefined : Number(process.argv[3]);
const listing = process.argv[2] == '--list';
class table_of { constructor(count) { this.count = count; } }
function chosen(cases) {
  if (listing) throw new table_of(cases.length);
  if (only === undefined) return cases;
  assert.ok(Number.isInteger(only) && only >= 0 && only < cases.length, `no case ${process.argv[3]}`);
  return [cases[only]];
}

const checks = {
  // From a server, the single file and the one with its wasm beside it; and
  // the single file opened as a file.
  async framesEqualTheHeadlessDriver(browser, server) {
    const single_head = ['data:image/svg+xml,', true, '#000000', 'first-frame.png', 'summary_large_image', null];
    const split_head = [server.url('split/icon.svg'), true, '#000000', 'first-frame.png', 'summary_large_image',
                        server.url('split/cutcube.webmanifest')];
    for (const [url, loads, head] of chosen([[server.url('cutcube.html'), 1, single_head],
                                             [server.url('split/cutcube.html'), 6, split_head],
                                             [fileurl('cutcube.html'), 1, single_head]])) {
      const page = await open_page(browser, url);
      assert.deepEqual(await page.evaluate(() => [
        document.querySelector('link[rel=icon]').href.replace(/^(data:image\/svg\+xml,).*/, '$1'),
        document.querySelector('meta[name=description]').content != '',
        document.querySelector('meta[name=theme-color]').content, document.querySelector('meta[property="og:image"]').content,
        document.querySelector('meta[name="twitter:card"]').content, document.querySelector('link[rel=manifest]')?.href ?? null,
        document.activeElement.id, document.activeElement.matches(':focus-visible')]),
        [...head, 'screen', false], `the head, and the focus without a ring, ${url}`);
      await same_screens(page, mixed_keys, url);
      await nothing_fetched_or_kept(page, engine == 'firefox' && url.startsWith('file:') ? 0 : loads);  // not reported
      no_errors(page);
      await page.close();
    }
  },

  // The picture at the largest scale the room beside or between the lines
  // and the keys allows: each canvas pixel a whole square of device pixels
  // in its palette colour where the scale is whole, and every box inside the
  // window and clear of the others, running and after the end; a resize
  // fits it anew. By ratio, window, touch, and the scale and the side.
  async scalesAndPlacesEveryWindow(browser, server) {
    // A fractional scale (null) is what the room gives; every picture's
    // height is at least half the window's shorter side.
    const fill = 390 * 3 / 640;  // a phone's width, filled
    const cases = [
      [3, 390, 844, true, fill, 'over'], [3, 844, 390, true, null, 'tight'], [2, 1024, 768, false, 2, 'over'],
      [1, 1366, 768, false, 1, 'over'], [1, 1920, 960, false, 2, 'beside'], [1, 800, 500, false, 1, 'beside'],
      [1, 600, 400, false, null, 'tight'], [1, 320, 240, false, null, 'tight'], [1, 1400, 1100, false, 2, 'over'],
      [1.5, 1400, 1100, false, 3, 'over'], [2, 1400, 1100, false, 4, 'over'], [1.5, 700, 600, false, 1, 'over'],
      [1, 320, 240, true, null, 'tight'], [1, 360, 300, true, null, 'tight'], [2, 1024, 600, false, 2, 'over'],
      [1.25, 2560, 1440, false, 3, 'over'],
    ];
    for (const [ratio, width, height, touch, scale, layout] of chosen(cases)) {
      const where = `at ${ratio}, ${width}x${height}${touch ? ', touch' : ''}`;
      const page = await open_page(browser, server.url('cutcube.html'), {ratio, width, height, touch});
      await press(page, 'ArrowLeft');
      await press(page, 'F1');
      assert.equal(await canvas_frame(page), headless_frame(['ArrowLeft', 'F1']), `the screen ${where}`);
      const at = await placement(page);
      assert.deepEqual([scale ?? at.scale, at.layout], [at.scale, layout], `scale and layout ${where}`);
      assert.ok(at.height / ratio >= Math.min(width, height) / 2, `at least half the window ${where}: ${at.height}`);
      const whole = Math.floor(Math.min(at.room[0] / 640, at.room[1] / 480));
      assert.ok(at.scale == whole || at.scale < 1 || ratio >= 2, `the largest whole scale that fits ${where}`);
      // On the window's middle as far as the room allows, within a few device
      // pixels that CSS can name exactly.
      const [room_left, window_width] = await page.evaluate(
        () => [Math.ceil(document.getElementById('room').getBoundingClientRect().left * devicePixelRatio),
               innerWidth * devicePixelRatio]);
      const middle = Math.min(Math.max(Math.floor((window_width - at.width) / 2), room_left),
                              room_left + at.room[0] - at.width);
      assert.ok(Math.abs(at.left - middle) < 8, `centred ${where}: ${at.left}, not ${middle}`);
      if (Number.isInteger(at.scale)) await whole_squares(page, at, where);
      const boxes = await apart(page, where);
      assert.equal(boxes.filter(box => box.name.startsWith('F') || box.name.startsWith('Arrow')).length,
                   touch ? 9 : 0, `the on-screen keys ${where}`);
      const shot = {'1,1400,false': 'browser', '3,390,true': 'phone', '1,1920,false': 'wide'}[[ratio, width, touch]];
      if (shot) await screenshot(page, shot);
      await press(page, 'Escape', {done: () => document.getElementById('line').innerText.includes('ended')});
      const ended_boxes = await apart(page, `after the end ${where}`);
      const [again, esc] = ['Run again', 'Escape'].map(name => ended_boxes.find(box => box.name == name));
      if (esc) {
        const gap = Math.max(esc.left - again.right, again.left - esc.right, esc.top - again.bottom, again.top - esc.bottom);
        assert.ok(gap >= 44, `Run again a finger's width from Esc's key ${where}: ${gap}`);
      }
      no_errors(page);
      await page.close();
    }
    const page = await open_page(browser, server.url('cutcube.html'), {ratio: 1.5, width: 700, height: 600});
    await page.setViewport({width: 2000, height: 1500, deviceScaleFactor: 1.5});
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width > 640 / 1.5);
    const resized = await placement(page);
    assert.equal(resized.scale, 4, 'after a resize');
    await whole_squares(page, resized, 'after a resize');
    no_errors(page);
    await page.close();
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
      [{code: 'Backspace', key: 'Backspace', altKey: true}, ext(14)], [{code: 'KeyA', key: 'a', ctrlKey: true}, []],
      [{code: 'Digit1', key: 'a', ctrlKey: true}, []],  // Ctrl with a letter is the browser's, by the letter
      [{code: 'KeyZ', key: 'Z', ctrlKey: true, shiftKey: true}, []], [{code: 'KeyQ', key: 'q', altKey: true}, ext(16)],
      [{code: 'KeyM', key: 'm', altKey: true}, ext(50)], [{code: 'Equal', key: '=', altKey: true}, ext(131)],
      [{code: 'Backslash', key: '\\', ctrlKey: true}, [28]], [{code: 'Digit1', key: '1', altKey: true}, ext(120)],
      [{code: 'F1', key: 'F1', shiftKey: true}, ext(84)], [{code: 'F1', key: 'F1', ctrlKey: true}, ext(94)],
      [{code: 'F1', key: 'F1', altKey: true}, ext(104)], [{code: 'F10', key: 'F10'}, ext(68)],
      [{code: 'F12', key: 'F12', altKey: true}, ext(140)],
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

  // The PC's codes for keys (tests/pc_codes.txt), each key alone or with
  // Shift, Ctrl or Alt, NumLock off. The events carry no text and no letter,
  // so that only the key's position counts; the test takes each key's codes
  // itself while the program waits on. The browser's own commands among them
  // are left to it (see browserKeysReachTheBrowser).
  async keysGiveThePcCodes(browser, server) {
    const theirs = new Set(['- Tab', 'shift Tab', 'ctrl Tab', 'alt Tab', '- F11', '- F12', 'ctrl F5', 'shift F5',
                            'ctrl Minus', 'ctrl Digit2', 'ctrl Digit6', 'ctrl PageUp', 'ctrl PageDown',
                            'alt ArrowLeft', 'alt ArrowRight', 'alt Home', 'alt KeyD', 'alt KeyE', 'alt KeyF',
                            '- F6', 'shift F6', 'shift F10',
                            ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').map(letter => 'ctrl Key' + letter)]);
    const held = {'-': {}, shift: {shiftKey: true}, ctrl: {ctrlKey: true}, alt: {altKey: true}};
    const cases = fs.readFileSync(new URL('../pc_codes.txt', import.meta.url), 'utf8').split('\n')
      .filter(line => line.trim() && !line.startsWith('#')).map(line => line.trim().split(/\s+/))
      .filter(([code, , modifier]) => !theirs.has(modifier + ' ' + code))
      .map(([code, , modifier, ...codes]) => [{code, key: 'Unidentified', ...held[modifier], modifierNumLock: false},
                                              codes.map(Number)]);
    const page = await open_page(browser, server.url('cutcube.html'));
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

  // Every key the program takes is kept from the browser; the browser's
  // own commands, Tab and Shift+Tab, and keys the program does not take
  // reach the browser, and give the program nothing.
  async browserKeysReachTheBrowser(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    await page.evaluate(() => {
      window.prevented = [];
      addEventListener('keydown', event => prevented.push(event.code + ':' + event.defaultPrevented));
    });
    for (const key of ['F1', 'F3', 'F5', 'KeyA', 'ArrowLeft']) await press(page, key);
    await page.keyboard.press('ShiftLeft');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement.id != 'screen');
    assert.deepEqual(await page.evaluate(() => prevented),
                     ['F1:true', 'F3:true', 'F5:true', 'KeyA:true', 'ArrowLeft:true', 'ShiftLeft:false', 'Tab:false']);
    const theirs = [
      ['KeyR', 'r', 'ctrlKey'], ['KeyR', 'R', 'ctrlKey', 'shiftKey'], ['F5', 'F5', 'ctrlKey'], ['F5', 'F5', 'shiftKey'],
      ['KeyL', 'l', 'ctrlKey'], ['KeyD', 'd', 'altKey'], ['KeyF', 'f', 'ctrlKey'], ['KeyG', 'g', 'ctrlKey'],
      ['Minus', '-', 'ctrlKey'], ['Equal', '=', 'ctrlKey'], ['Equal', '+', 'ctrlKey', 'shiftKey'],
      ['Digit0', '0', 'ctrlKey'], ['Digit2', '2', 'ctrlKey'], ['Digit6', '6', 'ctrlKey'], ['KeyT', 't', 'ctrlKey'],
      ['KeyW', 'w', 'ctrlKey'], ['PageDown', 'PageDown', 'ctrlKey'], ['Tab', 'Tab', 'ctrlKey'],
      ['Tab', 'Tab', 'shiftKey'], ['Tab', 'Tab'], ['ArrowLeft', 'ArrowLeft', 'altKey'],
      ['ArrowRight', 'ArrowRight', 'altKey'], ['KeyH', 'h', 'ctrlKey'], ['F11', 'F11'], ['F12', 'F12'],
      ['KeyI', 'I', 'ctrlKey', 'shiftKey'], ['KeyJ', 'J', 'ctrlKey', 'shiftKey'], ['KeyC', 'C', 'ctrlKey', 'shiftKey'],
      ['KeyU', 'u', 'ctrlKey'], ['KeyQ', 'l', 'ctrlKey'],  // Ctrl+L on AZERTY, by the letter
      ['KeyD', 'd', 'ctrlKey'], ['KeyS', 's', 'ctrlKey'], ['KeyP', 'p', 'ctrlKey'], ['KeyJ', 'j', 'ctrlKey'],
      ['KeyO', 'o', 'ctrlKey'], ['KeyK', 'k', 'ctrlKey'], ['KeyA', 'A', 'ctrlKey', 'shiftKey'], ['F6', 'F6'],
      ['F6', 'F6', 'shiftKey'], ['F10', 'F10', 'shiftKey'], ['KeyF', 'f', 'altKey'], ['KeyE', 'e', 'altKey'],
      ['KeyR', 'r', 'metaKey'], ['ArrowLeft', 'ArrowLeft', 'metaKey'],
    ];
    const kept = await page.evaluate(events => events.map(([code, key, ...held]) => {
      const init = {code, key, bubbles: true, cancelable: true};
      for (const name of held) init[name] = true;
      return dispatchEvent(new KeyboardEvent('keydown', init));  // false once a listener prevents it
    }), theirs);
    assert.deepEqual(theirs.filter((_, i) => !kept[i]), [], 'kept from the browser');
    await press(page, 'F2');
    assert.deepEqual(await page.evaluate(() => watch.codes), [0, 59, 0, 61, 0, 63, 97, 0, 75, 0, 60]);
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
    const again = await (await page.$('#line button')).boundingBox();
    assert.ok(again.width >= 44 && again.height >= 44, `Run again a finger's size: ${JSON.stringify(again)}`);
    assert.equal(await page.title(), 'cutcube: ended');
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
    await press_storm(page, 'F4', 169, () => document.getElementById('line').innerText.includes('Domain'));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#line p')].map(p => p.textContent)),
                     [fault_line, ended_line]);
    // A timer set now runs: the program left the page's turns free.
    assert.equal(await page.evaluate(() => new Promise(answer => setTimeout(() => answer(6 * 7), 0))), 42);
    await sleep(200);
    no_errors(page, [fault_line]);
    await page.close();
  },

  // On a touch screen the on-screen keys give their keys' codes and the
  // frames the headless driver draws for those keys; held, F4 repeats to
  // the fault, as the key does. Elsewhere they show from the first touch,
  // and Esc ends.
  async touchKeysGiveTheKeysCodes(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'), {ratio: 3, width: 390, height: 844, touch: true});
    const keys = ['ArrowLeft', 'ArrowUp', 'F1', 'F2', 'F2', 'ArrowRight', 'F3', 'F4', 'F5', 'ArrowDown'];
    for (let i = 0; i < keys.length; ++i) {
      const {x, y} = await button_centre(page, keys[i]);
      await page.touchscreen.tap(x, y);
      await page.waitForFunction(n => watch.taken >= n, {}, keys.slice(0, i + 1).flatMap(key => key_bytes[key]).length);
      assert.equal(await canvas_frame(page), headless_frame(keys.slice(0, i + 1)), `after ${keys.slice(0, i + 1)}`);
    }
    assert.deepEqual(await page.evaluate(() => watch.codes), keys.flatMap(key => key_bytes[key]));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the focus stays on the picture');
    const {x, y} = await button_centre(page, 'F4');
    await page.touchscreen.touchStart(x, y);
    await page.waitForFunction(() => document.getElementById('line').innerText.includes('Domain'));
    await page.touchscreen.touchEnd();
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#line p')].map(p => p.textContent)),
                     [fault_line, ended_line]);
    no_errors(page, [fault_line]);
    await page.close();

    const desktop = await open_page(browser, server.url('cutcube.html'));
    assert.equal(await desktop.evaluate(() => document.getElementById('keys').hidden), true, 'no keys before a touch');
    await desktop.touchscreen.tap(10, 10);
    await desktop.waitForFunction(() => !document.getElementById('keys').hidden);
    await apart(desktop, 'after the first touch');
    const f1 = await button_centre(desktop, 'F1');
    await desktop.touchscreen.tap(f1.x, f1.y);
    await desktop.waitForFunction(() => watch.taken >= 2);
    assert.equal(await canvas_frame(desktop), headless_frame(['F1']));
    const esc = await button_centre(desktop, 'Escape');
    await desktop.touchscreen.tap(esc.x, esc.y);
    await desktop.waitForFunction(() => document.getElementById('line').innerText.includes('ended'));
    assert.deepEqual(await desktop.evaluate(() => watch.codes), [0, 59, 27]);
    assert.match(await canvas_frame(desktop), /^0+$/, 'Esc clears the canvas');
    no_errors(desktop);
    await desktop.close();
  },

  // Anywhere but on a button, on the picture, in the black around it or on
  // the words over it, a swipe gives an arrow for each twentieth of the
  // picture's width it travels, and a pinch F2 or F3 for each step of 1.25
  // in the distance of the fingers: touches as the browser's touch screen
  // gives them, none of which zooms or scrolls the page.
  async swipesTurnAndPinchesZoom(browser, server) {
    const places = {picture: box => box.top + box.height / 2, below: box => box.bottom + 60, words: () => 12};
    for (const [where, place] of chosen(Object.entries(places))) {
      const page = await open_page(browser, server.url('cutcube.html'), {ratio: 3, width: 390, height: 844, touch: true});
      const touch = await fingers(page);
      const box = await page.evaluate(() => document.getElementById('screen').getBoundingClientRect().toJSON());
      const step = box.width / 20, x = box.left + box.width / 2, y = place(box);
      assert.equal(await page.evaluate((x, y) => document.elementFromPoint(x, y).tagName, x, y) == 'BUTTON', false, where);
      await touch.down([x, y]);
      for (let i = 1; i <= 7; ++i) await touch.move([x - i * step / 2, y]);  // 3.5 steps left
      for (let i = 1; i <= 5; ++i) await touch.move([x - 3.5 * step, y + i * step / 2]);  // 2.5 down
      await touch.up();
      const spread = async (from, to) => {
        await touch.down([x - from / 2, y], [x + from / 2, y]);
        for (let i = 1; i <= 8; ++i) {
          const half = (from + ((to - from) * i) / 8) / 2;
          await touch.move([x - half, y], [x + half, y]);
        }
        await touch.up();
      };
      await spread(100, 160);  // 1.6: two steps
      await spread(100, 70);   // 0.7: one
      await spread(100, 40);   // 0.4: four
      const keys = [...Array(3).fill('ArrowLeft'), ...Array(2).fill('ArrowDown'), 'F2', 'F2', 'F3', 'F3', 'F3', 'F3', 'F3'];
      await page.waitForFunction(n => watch.taken >= n, {}, 2 * keys.length);
      assert.deepEqual(await page.evaluate(() => watch.codes), keys.flatMap(key => key_bytes[key]), where);
      assert.equal(await canvas_frame(page), headless_frame(keys), where);
      assert.deepEqual(await page.evaluate(() => [visualViewport.scale, scrollX, scrollY, location.pathname]),
                       [1, 0, 0, '/cutcube.html'],
                       `the page neither zoomed, scrolled nor went anywhere, ${where}`);
      no_errors(page);
      await page.close();
    }
  },

  // Fingers that meet give no distance to count from, one move gives eight
  // steps at most, and the wheel gives a step a notch: each gesture's codes,
  // and the page answers after it. Distances between the two fingers, the
  // first where they touch down, the second finger moving alone.
  async gesturesAreBounded(browser, server) {
    const cases = [
      ['fingers on one point, then apart', [0, 100, 160], ['F2', 'F2']],
      ['a pinch closed to a point', [100, 0.4, 0, 0.2], []],
      ['a spread of twenty steps in one move', [2, 180], Array(8).fill('F2')],
      ['the wheel, a notch away and three towards', 'wheel', ['F2', 'F3', 'F3', 'F3']],
    ];
    for (const [name, distances, keys] of chosen(cases)) {
      const page = await open_page(browser, server.url('cutcube.html'), {ratio: 1, width: 800, height: 700, touch: true});
      const box = await page.evaluate(() => document.getElementById('screen').getBoundingClientRect().toJSON());
      const x = box.left + box.width / 2, y = box.top + box.height / 2;
      if (distances == 'wheel') {
        await page.mouse.move(x, y);
        await page.mouse.wheel({deltaY: -100});
        await page.mouse.wheel({deltaY: 150});
        await page.mouse.wheel({deltaY: 150});
      } else {
        const touch = await fingers(page);
        const [first, ...rest] = distances;
        await touch.down([x - 50, y], [x - 50 + first, y]);
        for (const apart of rest) await touch.move([x - 50, y], [x - 50 + apart, y]);
        await touch.up();
      }
      await press(page, 'F1');
      const all = [...keys, 'F1'];
      assert.deepEqual(await page.evaluate(() => watch.codes), all.flatMap(key => key_bytes[key]), name);
      assert.equal(await canvas_frame(page), headless_frame(all), name);
      no_errors(page);
      await page.close();
    }
  },

  // An extended key without a command (F7) erases the figure and draws it
  // again as it was: the canvas shows the erased screen for a frame of its
  // own, then the figure. A key with a command shows its new picture once; a
  // letter, which draws the figure over itself, shows nothing.
  async anExtendedKeyWithoutACommandBlinksOnce(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    await page.evaluate(() => {
      const show = Module.page.show, canvas = document.getElementById('screen');
      window.lit_shown = [];
      Module.page.show = (...area) => {
        const shown = show(...area);
        const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let lit = 0;
        for (let at = 0; at < rgba.length; at += 4) lit += rgba[at] + rgba[at + 1] + rgba[at + 2] > 0;
        lit_shown.push(lit);
        return shown;
      };
    });
    const shows = async key => {
      await page.evaluate(() => (lit_shown = []));
      await press(page, key);
      return page.evaluate(() => lit_shown);
    };
    const left = await shows('ArrowLeft');
    assert.equal(left.length, 1, `Left shows its picture once: ${left}`);
    assert.ok(left[0] > 0);
    assert.deepEqual(await shows('F7'), [0, left[0]], 'F7: the erased screen, then the figure');
    assert.deepEqual(await shows('KeyA'), [], 'a letter shows nothing');
    no_errors(page);
    await page.close();
  },

  // The queue holds the keys a link holds at most, 10,000: of 12,000 keys
  // given at once the first 10,000 are taken, and a key after them.
  async keyQueueHoldsTenThousandKeys(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    await page.evaluate(() => {
      for (let i = 0; i < 12000; ++i)
        dispatchEvent(new KeyboardEvent('keydown', {code: 'F1', key: 'F1', bubbles: true, cancelable: true}));
    });
    await page.waitForFunction(() => watch.codes.length >= 20000 && watch.waits > 1);
    await press(page, 'F1');
    assert.equal(await page.evaluate(() => watch.codes.length), 20002, 'the codes taken');
    assert.equal(await canvas_frame(page), headless_frame(Array(10001).fill('F1')));
    no_errors(page);
    await page.close();
  },

  // After each change the live region says the view, and the picture's
  // name and the line that "numbers" shows follow: the turns so far, the
  // zoom as a factor, the two view angles and the colour's name.
  async theViewIsSaidAndShown(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    const seen = () => page.evaluate(() => [document.getElementById('said').textContent,
                                            document.getElementById('screen').getAttribute('aria-label'),
                                            document.getElementById('view').hidden]);
    assert.deepEqual(await seen(), ['', 'A wireframe cube with one corner cut away, on black: turned 0 left and 0 up, ' +
                                        'zoom ×1, angles 25.7° and 25.7°, colour red', true], 'at the start');
    const cases = [
      [['ArrowLeft', 'ArrowLeft', 'ArrowUp'], 'turned 2 left and 1 up, zoom ×1, angles 25.7° and 25.7°, colour red'],
      [['F2', 'F1', 'F4', 'ArrowRight', 'ArrowRight', 'ArrowRight'],
       'turned 1 right and 1 up, zoom ×1.25, angles 32.1° and 25.7°, colour brown'],
      [['F3', 'F3', 'F5', 'ArrowDown', 'ArrowDown', 'KeyA'],
       'turned 1 right and 1 down, zoom ×0.8, angles 32.1° and 32.1°, colour brown'],
    ];
    for (const [keys, words] of cases) {
      for (const key of keys) await press(page, key);
      await page.waitForFunction(words => document.getElementById('said').textContent == words, {}, words);
      assert.deepEqual(await seen(), [words, 'A wireframe cube with one corner cut away, on black: ' + words, true]);
    }
    await page.click('#numbers');
    assert.deepEqual(await page.evaluate(() => {
      const view = document.getElementById('view');
      return [view.hidden, view.textContent, view.getClientRects().length, document.getElementById('numbers').ariaPressed];
    }), [false, cases[2][1], 1, 'true'], 'the visible line');
    await apart(page, 'with the numbers shown');
    no_errors(page);
    await page.close();
  },

  // The toolbar, each button as a mouse visitor uses it: the on-screen keys
  // shown and hidden, full screen and back (the whole window where the
  // browser has no full screen for pages), the link copied, the picture
  // saved as the program's 640x480 PNG named after the view, the keys so far
  // as the headless driver's GIF of them, and help, which
  // Esc closes without ending the program.
  async toolbarButtonsDoWhatTheySay(browser, server) {
    const recorded = () => {
      window.copied = [];
      navigator.clipboard.writeText = text => (copied.push(text), Promise.resolve());
      window.saved = [];
      HTMLAnchorElement.prototype.click = function () {
        saved.push(fetch(this.href).then(response => response.arrayBuffer())
                     .then(bytes => [this.download, [...new Uint8Array(bytes)]]));
      };
    };
    const no_fullscreen = () => {
      Element.prototype.requestFullscreen = undefined;
    };
    const cases = {
      keys: [null, async page => {
        await page.click('#show-keys');
        assert.deepEqual(await page.evaluate(() => [document.getElementById('keys').hidden, document.getElementById('show-keys').ariaPressed]), [false, 'true']);
        await apart(page, 'with the keys shown');
        const f2 = await button_centre(page, 'F2');
        await page.mouse.click(f2.x, f2.y);
        await page.waitForFunction(() => watch.codes.length >= 2);
        await page.click('#show-keys');
        assert.equal(await page.evaluate(() => document.getElementById('keys').hidden), true);
        return ['F2'];
      }],
      full: [null, async page => {
        await page.click('#full');
        await page.waitForFunction(() => document.fullscreenElement == document.documentElement);
        await page.keyboard.down('Alt');
        await page.keyboard.press('Enter');
        await page.keyboard.up('Alt');
        await page.waitForFunction(() => document.fullscreenElement == null);
        return [];
      }],
      filled: [no_fullscreen, async page => {
        await page.setViewport({width: 1300, height: 1000});  // the header leaves room for a scale of 1
        await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().height == 480);
        await page.click('#full');
        const box = await page.evaluate(() => document.getElementById('screen').getBoundingClientRect().toJSON());
        assert.deepEqual([box.height, await page.evaluate(() => document.body.classList.contains('filled'))],
                         [960, true], 'the whole window');
        await page.click('#leave');
        assert.equal(await page.evaluate(() => document.body.classList.contains('filled')), false);
        return [];
      }],
      link: [recorded, async page => {
        await press(page, 'ArrowLeft');
        await press(page, 'ArrowLeft');
        await page.click('#share');
        await page.waitForFunction(() => copied.length == 1);
        assert.deepEqual(await page.evaluate(() => [copied, document.getElementById('share').textContent]),
                         [[server.url('cutcube.html#left*2')], 'copied']);
        return ['ArrowLeft', 'ArrowLeft'];
      }],
      picture: [recorded, async page => {
        for (const key of ['F2', 'F2', 'ArrowUp', 'F1']) await press(page, key);
        await page.click('#save');
        await page.waitForFunction(() => saved.length == 1);
        const [name, bytes] = await page.evaluate(() => saved[0]);
        const png = decode_png(Buffer.from(bytes));
        assert.deepEqual([name, png.width, png.height], ['cutcube-f2x2-up-f1.png', 640, 480]);
        assert.equal(png.digits(), headless_frame(['F2', 'F2', 'ArrowUp', 'F1']), 'the picture saved');
        return ['F2', 'F2', 'ArrowUp', 'F1'];
      }],
      animation: [recorded, async page => {
        const keys = ['ArrowLeft', 'ArrowLeft', 'F2', 'F1', 'ArrowUp', 'KeyA', 'F5', 'F3'];
        for (const key of keys) await press(page, key);
        await page.click('#animate');
        await page.waitForFunction(() => saved.length == 1);
        const [name, bytes] = await page.evaluate(() => saved[0]);
        assert.equal(name, 'cutcube-leftx2-f2-f1-up-f5-f3.gif');
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cutcube-gif-'));
        execFileSync(process.env.CUTCUBE_HEADLESS, ['--gif', path.join(folder, 'keys.gif')],
                     {input: Buffer.from([...keys.flatMap(key => key_bytes[key]), 27])});
        const made = fs.readFileSync(path.join(folder, 'keys.gif'));
        fs.rmSync(folder, {recursive: true});
        assert.ok(Buffer.from(bytes).equals(made), `the driver's GIF for the same keys: ${bytes.length}, ${made.length} bytes`);
        return keys;
      }],
      help: [null, async page => {
        await page.click('#help-button');
        assert.equal(await page.evaluate(() => document.getElementById('help').open), true);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.getElementById('help').open);
        await press(page, 'F1');
        return ['F1'];
      }],
    };
    for (const [name, [before, use]] of chosen(Object.entries(cases))) {
      const page = await open_page(browser, server.url('cutcube.html'), {before: before || undefined});
      const keys = await use(page);
      assert.deepEqual(await page.evaluate(() => watch.codes), keys.flatMap(key => key_bytes[key]), `the codes, ${name}`);
      assert.equal(await canvas_frame(page), headless_frame(keys), name);
      no_errors(page);
      await page.close();
    }
  },

  // A pad with the standard mapping, as the Gamepad API shows it: each
  // button or stick direction held for one reading of the pad gives its key,
  // Start the full screen (or the whole window, without a user's gesture)
  // and Back Esc; held on, X repeats F4 to the fault, as the key does.
  async gamepadGivesTheKeys(browser, server) {
    const stub = () => {
      const readings = {};  // of each button or stick direction: how many readings of the pads it stays held
      const held = name => readings[name] > 0;
      navigator.getGamepads = () => {
        const pad = {mapping: 'standard', buttons: Array.from({length: 17}, (_, i) => ({pressed: held('b' + i)})),
                     axes: [held('x+') - held('x-'), held('y+') - held('y-'), 0, 0]};
        for (const name in readings) --readings[name];
        return [pad, null];
      };
      window.hold_pad = (name, count) => (readings[name] = count);
    };
    const page = await open_page(browser, server.url('cutcube.html'), {before: stub});
    await page.evaluate(() => dispatchEvent(new Event('gamepadconnected')));
    const cases = [['b12', 'ArrowUp'], ['b13', 'ArrowDown'], ['b14', 'ArrowLeft'], ['b15', 'ArrowRight'], ['b5', 'F2'],
                   ['b4', 'F3'], ['b0', 'F1'], ['b2', 'F4'], ['b3', 'F5'], ['x-', 'ArrowLeft'], ['x+', 'ArrowRight'],
                   ['y-', 'ArrowUp'], ['y+', 'ArrowDown']];
    const keys = [];
    for (const [name, key] of cases) {
      keys.push(key);
      await page.evaluate(name => hold_pad(name, 1), name);
      await page.waitForFunction(n => watch.codes.length >= n && watch.waits > 1, {}, 2 * keys.length);
      assert.equal(await canvas_frame(page), headless_frame(keys), `after ${name}`);
    }
    await page.evaluate(() => hold_pad('b9', 1));
    await page.waitForFunction(() => document.fullscreenElement || document.body.classList.contains('filled'));
    assert.deepEqual(await page.evaluate(() => watch.codes), keys.flatMap(key => key_bytes[key]), 'Start gives no code');
    await page.evaluate(() => hold_pad('b2', Infinity));
    await page.waitForFunction(() => document.getElementById('line').innerText.includes('Domain'));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#line p')].map(p => p.textContent)),
                     [fault_line, ended_line]);
    no_errors(page, [fault_line]);
    await page.close();

    const other = await open_page(browser, server.url('cutcube.html'), {before: stub});
    await other.evaluate(() => (dispatchEvent(new Event('gamepadconnected')), hold_pad('b8', 1)));
    await other.waitForFunction(() => document.getElementById('line').innerText.includes('ended'));
    assert.deepEqual(await other.evaluate(() => watch.codes), [27], 'Back is Esc');
    no_errors(other);
    await other.close();
  },

  // Under the strict policies a site gives, the split page shows the
  // picture, as a screenshot sees it; where its stylesheet is refused, one
  // line on the screen says why.
  async strictPoliciesShowThePicture(browser, server) {
    const cases = [
      ["default-src 'self'; script-src 'self' 'wasm-unsafe-eval'", null],
      ["default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; style-src 'self'; img-src 'self'; " +
       "manifest-src 'self'",
       null],
      ["default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'",
       'The program could not start: its stylesheet did not load, so the picture cannot be placed'],
    ];
    for (const [policy, said] of chosen(cases)) {
      const url = server.url('split/cutcube.html?csp=' + encodeURIComponent(policy));
      const page = await open_page(browser, url, {watched: !said, width: 1400, height: 1100});
      if (!said) {
        await press(page, 'F1');
        await whole_squares(page, await placement(page), policy);
        no_errors(page);
      } else {
        await page.waitForFunction(() => document.querySelector('#line p'));
        assert.deepEqual(await shown_lines(page), [said], policy);
        const box = await (await page.$('#line p')).boundingBox();
        const shot = decode_png(Buffer.from(await page.screenshot({type: 'png'})));
        let lit = 0;
        for (let y = Math.ceil(box.y); y < box.y + box.height; ++y)
          for (let x = Math.ceil(box.x); x < box.x + box.width; ++x) lit += shot.rgb(x, y).some(value => value > 100);
        assert.ok(box.y >= 0 && box.y + box.height <= 1100 && lit > 100, `the line on screen: ${JSON.stringify(box)}, ${lit}`);
      }
      await page.close();
    }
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
    for (const key of keys) await page.keyboard.press(key_of(key));
    release();
    const codes = keys.reduce((count, key) => count + key_bytes[key].length, 0);
    await page.waitForFunction(n => watch.codes.length >= n && watch.waits > 0, {}, codes);
    assert.equal(await canvas_frame(page), headless_frame(keys));
    no_errors(page);
    await page.close();
  },

  // In a frame of another origin the page leaves the focus with the host
  // until a click; then it takes the keys, and Tab and Shift+Tab leave it,
  // the focus ring showing when the keyboard brought the focus back.
  async embeddedWaitsForAClickAndTabLeaves(browser, server) {
    const host = http.createServer((request, response) => response.end(`<!doctype html><title>host</title>
<link rel="icon" href="data:,"><button id="before">before</button>
<iframe src="${server.url('cutcube.html')}" width="660" height="540" allow="fullscreen"></iframe>
<button id="after">after</button>`));
    await new Promise(resolve => host.listen(0, '127.0.0.1', resolve));
    const page = await open_page(browser, `http://127.0.0.1:${host.address().port}/`, {width: 760, height: 640, watched: false});
    const frame = await (await page.waitForSelector('iframe')).contentFrame();
    await frame.waitForFunction(() => Module.calledRun);
    const focused = () => Promise.all([page.evaluate(() => document.activeElement.id || document.activeElement.tagName),
                                       frame.evaluate(() => document.hasFocus() && document.activeElement.id),
                                       frame.evaluate(() => document.activeElement.matches(':focus-visible'))]);
    assert.deepEqual(await focused(), ['BODY', false, false], 'after the load');
    await page.keyboard.press('ArrowLeft');
    const box = await (await page.$('iframe')).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert.deepEqual(await focused(), ['IFRAME', 'screen', false], 'after a click');
    await page.keyboard.press('ArrowRight');
    await frame.waitForFunction(() => document.getElementById('line').innerText == '' && Module.page);
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), ['after', false, false], 'after Tab');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), ['IFRAME', 'screen', true], 'after Shift+Tab');
    await screenshot(page, 'embedded');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.deepEqual(await focused(), ['IFRAME', 'help-button', true], 'after Shift+Tab again: the toolbar');
    assert.equal(await canvas_frame(frame), headless_frame(['ArrowRight']), 'only the key after the click reached it');
    no_errors(page);
    await page.close();
    host.close();
  },

  // The accessibility tree: the picture an image named for what it shows,
  // the on-screen keys buttons with names, the end and the fault in a live
  // region.
  async screenReadersHearNamesAndTheEnd(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'), {ratio: 3, width: 390, height: 844, touch: true});
    // Firefox lends puppeteer no accessibility tree: there the roles and
    // names come from the page's markup as the tree would take them.
    const dom_tree = () => page.evaluate(() => ({
      named: [...document.querySelectorAll('[role], button')].map(e => [
        {img: 'image'}[e.getAttribute('role')] || e.getAttribute('role') || 'button',
        e.getAttribute('aria-label') || e.innerText.replace(/\s+/g, ' ')]),
      live: [...document.querySelectorAll('[role=status]')].map(e => ['polite', e.innerText.replace(/\s+/g, ' ').trim()]),
    }));
    const tree = engine == 'firefox' ? dom_tree : async () => {
      const session = page.session || (page.session = await page.createCDPSession());
      const {nodes} = await session.send('Accessibility.getFullAXTree');
      const byid = new Map(nodes.map(node => [node.nodeId, node]));
      const property = (node, name) => node.properties?.find(p => p.name == name)?.value.value;
      const texts = node => node.role.value == 'StaticText' ? node.name.value
                                                             : (node.childIds || []).map(id => texts(byid.get(id))).join(' ');
      return {
        named: nodes.filter(node => !node.ignored).map(node => [node.role.value, node.name?.value]),
        live: nodes.filter(node => property(node, 'live') && node.role.value == 'status')
                   .map(node => [property(node, 'live'), texts(node).replace(/\s+/g, ' ').trim()]),
      };
    };
    const running = await tree();
    for (const expected of [['image', 'A wireframe cube with one corner cut away, on black: turned 0 left and 0 up, ' +
                                      'zoom ×1, angles 25.7° and 25.7°, colour red'],
                            ['button', 'Up arrow: turn'], ['button', 'Left arrow: turn'], ['button', 'colour F1'],
                            ['button', 'zoom in F2'], ['button', 'angle β F5'], ['button', 'end Esc']])
      assert.ok(running.named.some(([role, name]) => role == expected[0] && name == expected[1]),
                `${expected} in ${JSON.stringify(running.named)}`);
    assert.deepEqual(running.live, [['polite', ''], ['polite', '']], 'empty live regions');
    await press_storm(page, 'F4', 169, () => document.getElementById('line').innerText.includes('ended'));
    const ended = await tree();
    assert.ok(ended.live.some(([live, text]) => live == 'polite' && text == `${fault_line} The program has ended. Run again`),
              JSON.stringify(ended.live));
    assert.ok(ended.named.some(([role, name]) => role == 'button' && name == 'Run again'));
    no_errors(page, [fault_line]);
    await page.close();
  },

  // Run again, by its button after Esc and by Enter after the fault, starts
  // afresh: the first frame, and every key after it, as in a first run.
  async runAgainStartsAfresh(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    const keys = ['F1', 'F2', 'ArrowLeft', 'F5'];
    await same_screens(page, keys, 'the first run');
    await press(page, 'Escape', {done: () => document.getElementById('line').innerText.includes('ended')});
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Run again', 'the focus on the button');
    let waits = await page.evaluate(() => watch.waits);
    await page.click('#line button');
    await page.waitForFunction(n => watch.waits > n, {}, waits);
    assert.equal(await page.evaluate(() => document.getElementById('line').innerText + location.hash), '#f1,f2,left,f5',
                 'no line, and the address kept');
    await same_screens(page, keys, 'after Run again');
    await page.waitForFunction(() => location.hash == '#f1,f2,left,f5');
    await press_storm(page, 'F4', 169, () => document.getElementById('line').innerText.includes('ended'));
    waits = await page.evaluate(() => watch.waits);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Enter');
    await page.waitForFunction(n => watch.waits > n, {}, waits);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await same_screens(page, mixed_keys, 'after the fault and Enter');
    const stacks = await page.evaluate(() => watch.stacks);
    assert.deepEqual(stacks.slice(-mixed_keys.length - 1), stacks.slice(0, mixed_keys.length + 1),
                     'the stack where it was in the first run');
    no_errors(page, [fault_line]);
    await page.close();
  },

  // The address bar holds the keys so far, compact; opened in a new tab the
  // link shows the same frame, or the fault it ends in. A link not
  // understood starts the program plainly with one line.
  async linkReplaysTheView(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    const keys = ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'KeyA', 'ArrowUp', 'F2', 'F2', 'F7', 'F1', 'Numpad6', 'F4'];
    for (const key of keys) await press(page, key);
    await page.waitForFunction(() => location.hash == '#left*3,up,f2*2,f1,right,f4');
    const frame = await canvas_frame(page);
    assert.equal(frame, headless_frame(keys));
    const again = await open_page(browser, page.url());
    assert.equal(await canvas_frame(again), frame, 'the link in a new tab');
    assert.equal(await again.evaluate(() => watch.presents + document.getElementById('line').innerText), '1',
                 'one present, no line');
    await press(again, 'F3');
    await again.waitForFunction(() => location.hash == '#left*3,up,f2*2,f1,right,f4,f3');
    no_errors(page);
    no_errors(again);
    await page.close();
    await again.close();

    const fault = await open_page(browser, server.url('cutcube.html#f4*200'), {watched: false});
    await fault.waitForFunction(() => document.getElementById('line').innerText.includes('ended'));
    assert.deepEqual(await fault.evaluate(() => [...document.querySelectorAll('#line p')].map(p => p.textContent)),
                     [fault_line, ended_line]);
    no_errors(fault, [fault_line]);
    await fault.close();

    // Written as people and programs write them, a link is taken; anything
    // else starts the program plainly with one line, which the next key clears.
    const notunderstood = "This link's keys were not understood; the program starts afresh.";
    const toolong = 'This link is too long: it holds more than 10,000 keys; the program starts afresh.';
    const fragments = [
      ['#LEFT*3,Up', ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowUp'], ''],
      ['#left%2Cup%2A2', ['ArrowLeft', 'ArrowUp', 'ArrowUp'], ''],
      ['#left,%20up%20,f1,', ['ArrowLeft', 'ArrowUp', 'F1'], ''],
      ['#left%20*%202', ['ArrowLeft', 'ArrowLeft'], ''],
      ['#nonsense', [], notunderstood], ['#f2*0', [], notunderstood], ['#f6', [], notunderstood],
      ['#left,,up', [], notunderstood], ['#%00left', [], notunderstood], ['#left%E0', [], notunderstood],
      ['#left*9999999', [], toolong], ['#left*10001', [], toolong], ['#left*6000,up*4001', [], toolong],
      ['#' + 'left,'.repeat(200000), [], toolong],
    ];
    for (const [fragment, keys, said] of fragments) {
      const plain = await open_page(browser, server.url('cutcube.html' + fragment));
      const where = fragment.slice(0, 40);
      assert.equal(await plain.evaluate(() => document.getElementById('line').innerText), said, where);
      assert.equal(await canvas_frame(plain), headless_frame(keys), `the frame ${where}`);
      await press(plain, 'ArrowLeft');
      assert.equal(await canvas_frame(plain), headless_frame([...keys, 'ArrowLeft']), `a key after ${where}`);
      assert.equal(await plain.evaluate(() => document.getElementById('line').innerText), '', `the line after a key ${where}`);
      no_errors(plain);
      await plain.close();
    }
  },

  // A link pasted into the page's own address replays from a fresh start,
  // running or ended; past 10,000 keys the address is the plain page's.
  async pastedLinksReplayAndLongOnesClear(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'));
    await press(page, 'F1');
    const cases = [['#left*2,f2', ['ArrowLeft', 'ArrowLeft', 'F2']], ['#up', ['ArrowUp']]];
    for (const [fragment, keys] of cases) {
      const waits = await page.evaluate(() => watch.waits);
      await page.evaluate(fragment => (location.hash = fragment), fragment);
      await page.waitForFunction(n => watch.waits > n, {}, waits);
      assert.equal(await canvas_frame(page), headless_frame(keys), `after ${fragment}`);
      await press(page, 'F3');
      assert.equal(await canvas_frame(page), headless_frame([...keys, 'F3']), `a key after ${fragment}`);
      await page.waitForFunction(link => location.hash == link, {}, fragment + ',f3');
    }
    await press(page, 'Escape', {done: () => document.getElementById('line').innerText.includes('ended')});
    const waits = await page.evaluate(() => watch.waits);
    await page.evaluate(() => (location.hash = '#right'));
    await page.waitForFunction(n => watch.waits > n, {}, waits);
    assert.equal(await canvas_frame(page), headless_frame(['ArrowRight']), 'after the end');
    assert.equal(await page.evaluate(() => document.getElementById('line').innerText), '', 'no ended line');
    no_errors(page);
    await page.close();

    const long = await open_page(browser, server.url('cutcube.html#left*5000,right*5000'));
    await long.waitForFunction(() => location.hash == '#left*5000,right*5000');
    await press(long, 'F1');
    await long.waitForFunction(() => location.hash == '' && location.href.endsWith('/cutcube.html'));
    assert.equal(await long.evaluate(() => document.getElementById('line').innerText), '');
    no_errors(long);
    await long.close();
  },

  // Without script the page says so in one line, and nothing on it is a
  // Tab stop but what the browser gives.
  async withoutScriptOneLine(browser, server) {
    const page = await browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.goto(server.url('cutcube.html'), {waitUntil: 'load'});
    assert.deepEqual(await shown_lines(page), ["The program could not start: this page's script did not run."]);
    assert.equal(await page.$eval('canvas', canvas => canvas.hasAttribute('tabindex')), false);
    await page.close();
  },

  // A change of the pixel ratio alone fits the picture anew, as a window
  // taken to a denser screen needs.
  async aNewPixelRatioRefits(browser, server) {
    const page = await open_page(browser, server.url('cutcube.html'), {ratio: 1, width: 1400, height: 1100});
    assert.equal((await placement(page)).scale, 2);
    const session = await page.createCDPSession();
    await session.send('Emulation.setDeviceMetricsOverride', {width: 1400, height: 1100, deviceScaleFactor: 2, mobile: false});
    await page.waitForFunction(() => devicePixelRatio == 2);
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width == 1280);
    assert.equal((await placement(page)).scale, 4);  // (a screenshot here would be taken at puppeteer's own ratio)
    no_errors(page);
    await page.close();
  },

  // Once opened, the split page's service worker keeps its files: with the
  // network gone it opens again, and draws the link's frame.
  async splitPageWorksOffline(browser, server) {
    const page = await open_page(browser, server.url('split/cutcube.html'));
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.evaluate(() => caches.open('cutcube').then(cache => cache.keys()).then(keys => keys.length))
      .then(count => assert.equal(count, 10, 'the files kept'));
    await page.setOfflineMode(true);
    await page.goto(server.url('split/cutcube.html#left*2,f1'), {waitUntil: 'load'});
    await page.reload({waitUntil: 'load'});
    await page.waitForFunction(() => watch.waits >= 1);
    assert.equal(await canvas_frame(page), headless_frame(['ArrowLeft', 'ArrowLeft', 'F1']));
    await page.close();
  },

  // Waiting for a key, the page sets no timer and asks for no animation
  // frame, posts no task and runs no script: nothing of its own is left to
  // wake it, and nothing runs while it waits. (How much of the main thread
  // the browser's own work takes meanwhile is measured in bench/web.mjs.)
  async idleAsABlankPage(browser, server) {
    const program = await open_page(browser, server.url('cutcube.html'), {before: watch_wakes});
    const before = await program.evaluate(() => ({...wakes.counts}));
    const metrics = await main_thread(program);
    await sleep(3000);
    const script = (await main_thread(program)).script - metrics.script;
    const after = await program.evaluate(() => ({counts: {...wakes.counts}, pending: [...wakes.pending.values()]}));
    assert.equal(script, 0, 'script while waiting');
    assert.deepEqual(after.counts, before, 'callbacks and tasks while waiting');
    assert.deepEqual(after.pending, [], 'timers and frames still to come');
    assert.equal(await program.evaluate(() => watch.waits), 1, 'still waiting for the first key');
    no_errors(program);
  },
};

// Before the page's own script runs: every way a page asks to be woken
// later (a timer, an animation frame, an idle callback, a microtask, a
// message to itself), counted as it is asked for and as it runs, with what
// is still to come. Only while the page is left alone: the test's own calls
// into it come before and after.
function watch_wakes() {
  const wakes = window.wakes = {counts: {}, pending: new Set()};
  const count = name => wakes.counts[name] = (wakes.counts[name] || 0) + 1;
  const wrap = (set, clear, ran, repeats) => {
    const original = window[set], cancel = window[clear];
    window[set] = function(callback, ...rest) {
      count(set);
      const id = original.call(window, (...args) => {
        if (!repeats) wakes.pending.delete(`${set} ${id}`);
        count(ran);
        if (typeof callback == 'function') callback(...args);
      }, ...rest);
      wakes.pending.add(`${set} ${id}`);
      return id;
    };
    window[clear] = function(id) {
      wakes.pending.delete(`${set} ${id}`);
      return cancel.call(window, id);
    };
  };
  wrap('setTimeout', 'clearTimeout', 'timer ran');
  wrap('setInterval', 'clearInterval', 'interval ran', true);
  wrap('requestAnimationFrame', 'cancelAnimationFrame', 'frame ran');
  wrap('requestIdleCallback', 'cancelIdleCallback', 'idle callback ran');
  const microtask = window.queueMicrotask;
  window.queueMicrotask = callback => (count('queueMicrotask'), microtask.call(window, callback));
  const post = window.postMessage, port_post = MessagePort.prototype.postMessage;
  window.postMessage = function(...args) { count('postMessage'); return post.apply(window, args); };
  MessagePort.prototype.postMessage = function(...args) { count('MessagePort.postMessage'); return port_post.apply(this, args); };
  addEventListener('message', () => count('message ran'), true);
}

if (listing) {
  for (const [name, check] of Object.entries(checks)) {
    const count = await check(undefined, {url: file => file}).then(() => 0, thrown => thrown instanceof table_of ? thrown.count : 0);
    console.log(count ? `${name}:${count}` : name);
  }
  process.exit(0);
}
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
