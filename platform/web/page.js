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
  const lineheight = 40;  // CSS pixels under the canvas, for the line and a fault's message
  const codes = [];       // key codes the program has not taken yet
  let wake = null;        // resolves the promise the program waits on
  let running = false;    // the program has opened its display
  let failed = false;     // it could not start or draw, and the page said why

  // The page's own line that it could not start stays only where this
  // script never runs (a Content-Security-Policy that forbids it).
  document.documentElement.classList.add('started');
  addEventListener('DOMContentLoaded', () => document.getElementById('unstarted').remove());

  // ---- Keys -------------------------------------------------------------

  // A code as one key gives it: an ordinary code 1 to 255; ext(scan) for an
  // extended key, which getch returns as 0 and then the scan code; or none,
  // when the key's text, if it has any, is what counts.
  const none = 0, ext = scan => 256 | scan;
  // By KeyboardEvent.code, the key's position: plain, Shift, Ctrl, Alt, and
  // whether it is a keypad key, which gives its digit with NumLock on (or
  // Shift with it off). Ctrl with a letter goes by the letter (see codeof).
  const table = {
    Escape: [27, 27, 27, ext(1)],
    Enter: [13, 13, 10, none],  // Alt+Enter is the page's own
    NumpadEnter: [13, 13, 10, none],
    Backspace: [8, 8, 127, ext(14)],
    Tab: [9, ext(15), ext(148), ext(165)],
    F1: [ext(59), ext(84), ext(94), ext(104)],
    F2: [ext(60), ext(85), ext(95), ext(105)],
    F3: [ext(61), ext(86), ext(96), ext(106)],
    F4: [ext(62), ext(87), ext(97), ext(107)],
    F5: [ext(63), ext(88), ext(98), ext(108)],
    F6: [ext(64), ext(89), ext(99), ext(109)],
    F7: [ext(65), ext(90), ext(100), ext(110)],
    F8: [ext(66), ext(91), ext(101), ext(111)],
    F9: [ext(67), ext(92), ext(102), ext(112)],
    F10: [ext(68), ext(93), ext(103), ext(113)],
    F11: [ext(133), ext(135), ext(137), ext(139)],
    F12: [ext(134), ext(136), ext(138), ext(140)],
    ArrowUp: [ext(72), ext(72), ext(141), ext(152)],
    ArrowLeft: [ext(75), ext(75), ext(115), ext(155)],
    ArrowRight: [ext(77), ext(77), ext(116), ext(157)],
    ArrowDown: [ext(80), ext(80), ext(145), ext(160)],
    Home: [ext(71), ext(71), ext(119), ext(151)],
    End: [ext(79), ext(79), ext(117), ext(159)],
    PageUp: [ext(73), ext(73), ext(132), ext(153)],
    PageDown: [ext(81), ext(81), ext(118), ext(161)],
    Insert: [ext(82), ext(82), ext(146), ext(162)],
    Delete: [ext(83), ext(83), ext(147), ext(163)],
    Numpad8: [ext(72), ext(72), ext(141), none, true],
    Numpad4: [ext(75), ext(75), ext(115), none, true],
    Numpad6: [ext(77), ext(77), ext(116), none, true],
    Numpad2: [ext(80), ext(80), ext(145), none, true],
    Numpad7: [ext(71), ext(71), ext(119), none, true],
    Numpad1: [ext(79), ext(79), ext(117), none, true],
    Numpad9: [ext(73), ext(73), ext(132), none, true],
    Numpad3: [ext(81), ext(81), ext(118), none, true],
    Numpad0: [ext(82), ext(82), ext(146), none, true],
    NumpadDecimal: [ext(83), ext(83), ext(147), none, true],
    Digit1: [none, none, none, ext(120)],
    Digit2: [none, none, ext(3), ext(121)],
    Digit3: [none, none, none, ext(122)],
    Digit4: [none, none, none, ext(123)],
    Digit5: [none, none, none, ext(124)],
    Digit6: [none, none, 30, ext(125)],
    Digit7: [none, none, none, ext(126)],
    Digit8: [none, none, none, ext(127)],
    Digit9: [none, none, none, ext(128)],
    Digit0: [none, none, none, ext(129)],
    Minus: [none, none, 31, ext(130)],
    Equal: [none, none, none, ext(131)],
    KeyQ: [none, none, none, ext(16)],
    KeyW: [none, none, none, ext(17)],
    KeyE: [none, none, none, ext(18)],
    KeyR: [none, none, none, ext(19)],
    KeyT: [none, none, none, ext(20)],
    KeyY: [none, none, none, ext(21)],
    KeyU: [none, none, none, ext(22)],
    KeyI: [none, none, none, ext(23)],
    KeyO: [none, none, none, ext(24)],
    KeyP: [none, none, none, ext(25)],
    BracketLeft: [none, none, 27, ext(26)],
    BracketRight: [none, none, 29, ext(27)],
    KeyA: [none, none, none, ext(30)],
    KeyS: [none, none, none, ext(31)],
    KeyD: [none, none, none, ext(32)],
    KeyF: [none, none, none, ext(33)],
    KeyG: [none, none, none, ext(34)],
    KeyH: [none, none, none, ext(35)],
    KeyJ: [none, none, none, ext(36)],
    KeyK: [none, none, none, ext(37)],
    KeyL: [none, none, none, ext(38)],
    Semicolon: [none, none, none, ext(39)],
    Quote: [none, none, none, ext(40)],
    Backquote: [none, none, none, ext(41)],
    Backslash: [none, none, 28, ext(43)],
    KeyZ: [none, none, none, ext(44)],
    KeyX: [none, none, none, ext(45)],
    KeyC: [none, none, none, ext(46)],
    KeyV: [none, none, none, ext(47)],
    KeyB: [none, none, none, ext(48)],
    KeyN: [none, none, none, ext(49)],
    KeyM: [none, none, none, ext(50)],
    Comma: [none, none, none, ext(51)],
    Period: [none, none, none, ext(52)],
    Slash: [none, none, none, ext(53)],
  };

  // Alt before Ctrl before Shift, as the BIOS weighed them.
  function codeof(event) {
    const alt = event.altKey, ctrl = event.ctrlKey, shift = event.shiftKey;
    if (ctrl && !alt && /^[a-z]$/i.test(event.key)) return event.key.toLowerCase().charCodeAt(0) - 96;
    const row = table[event.code];
    if (!row) return none;
    if (row[4] && event.getModifierState('NumLock') != shift) return none;  // the digit, as text
    return row[alt ? 3 : ctrl ? 2 : shift ? 1 : 0];
  }

  // The code of a key's text: one character from 1 to 255.
  function textof(event) {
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
    const code = codeof(event);
    if (enter && event.altKey) {
      if (!event.repeat) fullscreen();
    } else if (code) {
      push(code);
    } else if (event.ctrlKey || event.altKey || !textof(event)) {
      return;  // with Ctrl or Alt held a key's text is never a code of its own
    } else {
      push(textof(event));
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
    const height = Math.floor(innerHeight * ratio) - top - Math.ceil(lineheight * ratio);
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
    nextcode: () => (codes.length ? codes.shift() : -1),
    keyarrives: () => new Promise(resolve => (wake = resolve)).then(() => (wake = null)),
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
  if (event.reason instanceof ExitStatus || event.reason instanceof WebAssembly.RuntimeError) event.preventDefault();
});
