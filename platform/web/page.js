// SPDX-License-Identifier: MIT
// The page's half of the web backend (web.cpp calls it as Module.page): the
// canvas at the largest whole scale that fits, the keys by position as the
// codes a PC BIOS gave, Alt+Enter for full screen, and the line that says
// the program ended, or why it could not start or draw. Standard error
// shows in the console, and on the page once the program runs.
Module.page = (() => {
  const canvas = document.getElementById('screen');
  const header = document.querySelector('header');
  const line = document.getElementById('line');
  const context = canvas.getContext('2d', {alpha: false});
  const line_height = 40;  // CSS pixels under the canvas, for the line and a fault's message
  const codes = [];       // key codes the program has not taken yet
  let wake = null;        // resolves the promise the program waits on
  let running = false;    // the program has opened its display
  let failed = false;     // it could not start or draw, and the page said why

  // The page's own line that it could not start stays only where this
  // script never runs (a Content-Security-Policy that forbids it).
  document.documentElement.classList.add('started');
  addEventListener('DOMContentLoaded', () => document.getElementById('unstarted').remove());

  // ---- Keys -------------------------------------------------------------

  // A code as one key gives it: an ordinary code 1 to 255; 256 | scan for an
  // extended key, which getch returns as 0 and then the scan code; or none,
  // when the key's text, if it has any, is what counts.
  const none = 0;
  // By KeyboardEvent.code, the key's position: plain, Shift, Ctrl, Alt, and
  // whether it is a keypad key, which gives its digit with NumLock on (or
  // Shift with it off). Ctrl with a letter goes by the letter (see code_of).
  // The web build writes it from platform/key_table.h ahead of this script.
  const table = Module.key_table;

  // Alt before Ctrl before Shift, as the BIOS weighed them.
  function code_of(event) {
    const alt = event.altKey, ctrl = event.ctrlKey, shift = event.shiftKey;
    if (ctrl && !alt && /^[a-z]$/i.test(event.key)) return event.key.toLowerCase().charCodeAt(0) - 96;
    const row = table[event.code];
    if (!row) return none;
    if (row[4] && event.getModifierState('NumLock') != shift) return none;  // the digit, as text
    return row[alt ? 3 : ctrl ? 2 : shift ? 1 : 0];
  }

  // The code of a key's text: one character from 1 to 255.
  function text_of(event) {
    const character = event.key.codePointAt(0);
    return [...event.key].length == 1 && character >= 1 && character <= 255 ? character : none;
  }

  function push(code) {
    if (code & 256) codes.push(0);
    codes.push(code & 255);
    if (wake) wake();
  }

  function keydown(event) {
    focus();
    if (event.isComposing) return;
    const enter = event.code == 'Enter' || event.code == 'NumpadEnter';
    const code = code_of(event);
    if (enter && event.altKey) {
      if (!event.repeat) fullscreen();
    } else if (code) {
      push(code);
    } else if (event.ctrlKey || event.altKey || !text_of(event)) {
      return;  // with Ctrl or Alt held a key's text is never a code of its own
    } else {
      push(text_of(event));
    }
    event.preventDefault();
  }

  function fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      document.documentElement.requestFullscreen().catch(() => {});  // refused: stay as we are
    }
  }

  // ---- The picture ------------------------------------------------------

  // The largest whole scale that fits, counted in device pixels so that a
  // ratio like 1.5 never blurs, centred; the line goes under the canvas.
  function fit() {
    const ratio = devicePixelRatio;
    const top = Math.floor(header.getBoundingClientRect().bottom * ratio);
    const width = Math.floor(innerWidth * ratio);
    const height = Math.floor(innerHeight * ratio) - top - Math.ceil(line_height * ratio);
    const scale = Math.max(1, Math.floor(Math.min(width / 640, height / 480)));
    const left = Math.floor((width - 640 * scale) / 2), down = top + Math.floor((height - 480 * scale) / 2);
    Object.assign(canvas.style, {
      left: left / ratio + 'px',
      top: down / ratio + 'px',
      width: 640 * scale / ratio + 'px',
      height: 480 * scale / ratio + 'px',
    });
    line.style.top = (down + 480 * scale) / ratio + 'px';
  }

  function say(text, first) {
    const said = document.createElement('p');
    said.textContent = text;
    first ? line.prepend(said) : line.append(said);
  }

  const focus = () => canvas.focus();
  function listen(on) {
    const change = on ? addEventListener : removeEventListener;
    change('keydown', keydown, true);
    change('resize', fit);
    change('pointerdown', focus);
  }

  // One line, and the page listens no more: the program stops where it is
  // (the display it opened is given back) or never starts.
  function fail(why) {
    if (failed) return;
    failed = true;
    listen(false);
    line.replaceChildren();
    say('The program could not ' + (running ? 'draw: ' : 'start: ') + why);
  }

  // From the first byte of script on, keys wait here for the program, in order.
  listen(true);

  return {
    open() {
      fit();
      if (!context) {
        fail('the browser gives this page no 2D canvas');
        return false;
      }
      running = true;
      focus();
      return true;
    },
    show(rgba, x0, y0, x1, y1) {
      try {
        const picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
        context.putImageData(picture, 0, 0, x0, y0, x1 - x0, y1 - y0);
        return true;
      } catch (error) {
        fail(error.message);
        return false;
      }
    },
    next_code: () => (codes.length ? codes.shift() : -1),
    key_arrives: () => new Promise(resolve => (wake = resolve)).then(() => (wake = null)),
    close() {
      listen(false);
      if (failed) return;
      context.fillRect(0, 0, 640, 480);
      say('The program has ended. Reload the page to run it again.');
    },
    say,
    fail,
    running: () => running,
  };
})();

// Standard error: the floating-point fault's message, first on the line;
// before the program runs, only in the console (the reasons that it could
// not start come whole to onAbort).
Module.printErr = text => {
  console.error(text);
  if (Module.page.running()) Module.page.say(text, true);
};

Module.onAbort = what => Module.page.fail(String(what));

// After a fault the program exits by unwinding the wasm stack with an
// ExitStatus, thrown where the promise getch waited on resumed it: that is
// the program's end, not an error of the page; nor is the abort of a
// program that could not start, which the page has said.
addEventListener('unhandledrejection', event => {
  const unstarted = event.reason instanceof WebAssembly.RuntimeError && !Module.page.running();
  if (event.reason instanceof ExitStatus || unstarted) event.preventDefault();
});
