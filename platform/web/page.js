// SPDX-License-Identifier: MIT
// The page's half of the web backend (web.cpp calls it as Module.page): the
// canvas at the largest scale that fits beside the lines, the keys by
// position as the codes a PC BIOS gave, on-screen keys, swipes and pinches
// for touch screens, Alt+Enter for full screen, the line that says the
// program ended with a button that runs it again, and a link in the address
// bar that replays the keys taken so far. Standard error shows on the page
// and in the console.
Module.page = (() => {
  const canvas = document.getElementById('screen');
  const room = document.getElementById('room');
  const line = document.getElementById('line');
  const keypad = document.getElementById('keys');
  const context = canvas.getContext('2d', {alpha: false});
  const codes = [];  // key codes the program has not taken yet
  let wake = null;   // resolves the promise the program waits on
  let running = false;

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

  // The browser's own commands, which the program has no use for, stay the
  // browser's: reload, the address bar, find, zoom, tabs, history, full
  // screen and the developer tools; so do Tab and Shift+Tab, which leave the
  // picture, and every key with Meta (Command) held. C is Ctrl, A Alt, S
  // Shift; a letter goes by the letter, as the browser takes it.
  const browserkeys = new Set([
    'F11', 'F12', 'C+F5', 'S+F5', 'C+KeyR', 'CS+KeyR', 'C+KeyL', 'A+KeyD', 'C+KeyF', 'C+KeyG', 'CS+KeyG',
    'C+Minus', 'C+Equal', 'CS+Equal', 'C+Digit0', 'C+NumpadAdd', 'C+NumpadSubtract', 'C+KeyT',
    'CS+KeyT', 'C+KeyW', 'CS+KeyW', 'C+KeyN', 'CS+KeyN', 'C+PageUp', 'C+PageDown', 'A+ArrowLeft',
    'A+ArrowRight', 'A+Home', 'C+KeyH', 'CS+KeyI', 'CS+KeyJ', 'CS+KeyC', 'C+KeyU',
    ...'123456789'.split('').map(digit => 'C+Digit' + digit),
  ]);
  function browserkey(event) {
    if (event.code == 'Tab' || event.metaKey) return true;
    const held = (event.ctrlKey ? 'C' : '') + (event.altKey ? 'A' : '') + (event.shiftKey ? 'S' : '');
    const key = /^[a-z]$/i.test(event.key) ? 'Key' + event.key.toUpperCase() : event.code;
    return browserkeys.has(held ? held + '+' + key : key);
  }

  function push(code) {
    if (code & 256) {
      codes.push(0);
      if (names[code & 255]) remember(names[code & 255]);
    }
    codes.push(code & 255);
    if (wake) wake();
  }

  const enter = event => event.code == 'Enter' || event.code == 'NumpadEnter';

  function keydown(event) {
    if (!running) return ended(event);
    if (event.isComposing || browserkey(event)) return;
    const button = event.target instanceof HTMLButtonElement;
    if (button && (enter(event) || event.code == 'Space') && !event.altKey) return;  // presses the button
    const code = codeof(event);
    if (enter(event) && event.altKey) {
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

  // ---- Touch --------------------------------------------------------------

  // The on-screen keys show on a device whose main pointer is coarse, and
  // from the first touch on any other.
  function showkeys() {
    if (!keypad.hidden) return;
    keypad.hidden = false;
    fit();
  }

  // A button gives its key's codes when pressed and again, held, at the
  // keyboard's usual rate: after half a second, 30 times a second.
  let repeat = null, pressing = null;
  const press = button => push(table[button.dataset.key][0]);
  const release = () => clearTimeout(repeat);  // a timeout's or an interval's: one list of ids
  function hold(event) {
    const button = event.target.closest('button');
    if (!button || !running) return;
    release();
    pressing = button;
    press(button);
    repeat = setTimeout(() => (repeat = setInterval(press, 1000 / 30, button)), 500);
  }
  // A click that no pointer pressed: the keyboard's Enter or Space, or a
  // screen reader's.
  function click(event) {
    const button = event.target.closest('button');
    if (!button || !running) return;
    if (button == pressing) {
      pressing = null;
    } else {
      press(button);
    }
  }

  // On the picture a swipe turns the solid, an arrow for each twentieth of
  // the picture's width it travels (so a swipe across it is half a turn),
  // and a pinch zooms, F2 or F3 for each step of the zoom's factor in the
  // distance between the two fingers.
  const zoomstep = 1.25;
  const pointers = new Map();
  let anchor = null;  // where the gesture counts its steps from
  const apart = ([a, b]) => Math.hypot(a.x - b.x, a.y - b.y);
  function regesture() {
    const points = [...pointers.values()];
    anchor = points.length == 1 ? Object.assign({}, points[0]) : points.length == 2 ? {apart: apart(points)} : null;
  }
  function touchdown(event) {
    pointers.set(event.pointerId, {x: event.clientX, y: event.clientY});
    canvas.setPointerCapture(event.pointerId);
    regesture();
  }
  function touchmove(event) {
    if (!pointers.has(event.pointerId) || !running) return;
    pointers.set(event.pointerId, {x: event.clientX, y: event.clientY});
    const points = [...pointers.values()];
    if (points.length == 1 && anchor) {
      const step = Math.max(8, canvas.getBoundingClientRect().width / 20);
      const swipe = (axis, back, on) => {
        for (; points[0][axis] - anchor[axis] <= -step; anchor[axis] -= step) push(table[back][0]);
        for (; points[0][axis] - anchor[axis] >= step; anchor[axis] += step) push(table[on][0]);
      };
      swipe('x', 'ArrowLeft', 'ArrowRight');
      swipe('y', 'ArrowUp', 'ArrowDown');
    } else if (points.length == 2 && anchor) {
      for (; apart(points) >= anchor.apart * zoomstep; anchor.apart *= zoomstep) push(table.F2[0]);
      for (; apart(points) <= anchor.apart / zoomstep; anchor.apart /= zoomstep) push(table.F3[0]);
    }
  }
  function touchup(event) {
    if (pointers.delete(event.pointerId)) regesture();
  }

  // ---- The picture ------------------------------------------------------

  // The largest scale that fits the room the lines and the keys leave,
  // counted in device pixels: whole, so that a ratio like 1.5 never blurs;
  // all the room on a dense screen where a whole scale would leave the
  // picture small (a pixel's unevenness there is under a CSS pixel); and
  // below one, smooth, so that no line drops out.
  function fitting(ratio) {
    const box = room.getBoundingClientRect();
    const left = Math.ceil(box.left * ratio), top = Math.ceil(box.top * ratio);
    const width = Math.floor(box.right * ratio) - left, height = Math.floor(box.bottom * ratio) - top;
    const fits = Math.max(0, Math.min(width / 640, height / 480));
    const whole = Math.floor(fits);
    const scale = whole < 1 || (ratio >= 2 && 640 * whole < (width * 2) / 3) ? fits : whole;
    return {scale, left, top, width, height};
  }

  // The lines go over and under the picture, or beside it where that gives
  // it a larger scale, as a wide window does.
  function fit() {
    const ratio = devicePixelRatio;
    document.body.classList.remove('beside');
    const over = fitting(ratio);
    document.body.classList.add('beside');
    const beside = fitting(ratio);
    const at = beside.scale > over.scale ? beside : over;
    document.body.classList.toggle('beside', at == beside);
    const width = Math.floor(640 * at.scale), height = Math.floor(480 * at.scale);
    Object.assign(canvas.style, {
      left: (at.left + Math.floor((at.width - width) / 2)) / ratio + 'px',
      top: (at.top + Math.floor((at.height - height) / 2)) / ratio + 'px',
      width: width / ratio + 'px',
      height: height / ratio + 'px',
      imageRendering: at.scale < 1 ? 'auto' : 'pixelated',
    });
  }

  function say(text, first) {
    const said = document.createElement('p');
    said.textContent = text;
    first ? line.prepend(said) : line.append(said);
    fit();
  }

  // Given by the page, the focus shows no ring: only the keyboard's does.
  const focus = () => canvas.focus({focusVisible: false});
  function pointerdown(event) {
    if (event.pointerType == 'touch') showkeys();  // a click's pointerType is its pointer's too
    if (running && !event.target.closest('button')) focus();
  }

  let listening = false;
  function listen() {
    if (listening) return;
    listening = true;
    addEventListener('keydown', keydown, true);
    addEventListener('resize', fit);
    addEventListener('pointerdown', pointerdown, true);
    addEventListener('click', pointerdown);  // again: firefox's mousedown after a tap leaves it on the page
    for (const name of ['pointerup', 'pointercancel', 'blur']) addEventListener(name, release);
    keypad.addEventListener('pointerdown', hold);
    keypad.addEventListener('mousedown', event => event.preventDefault());  // the focus stays where it was
    keypad.addEventListener('click', click);
    keypad.addEventListener('contextmenu', event => event.preventDefault());  // a long press holds the key
    canvas.addEventListener('pointerdown', touchdown);
    canvas.addEventListener('pointermove', touchmove);
    for (const name of ['pointerup', 'pointercancel']) canvas.addEventListener(name, touchup);
  }

  // ---- Ending and running again -----------------------------------------

  const again = document.createElement('button');
  again.textContent = 'Run again';
  again.addEventListener('click', () => runagain());

  // Enter, wherever the focus is, runs the program again.
  function ended(event) {
    if (!enter(event) || event.target == again || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    runagain();
  }

  // A fresh run on the same page: main again, which sets the figure, the
  // colour and the view as at the start, on a display opened anew.
  function runagain() {
    line.replaceChildren();
    runs.length = 0;
    writelinknow();
    callMain();
    Module.awaitend();
    focus();
  }

  // ---- A link to this view ----------------------------------------------

  // The address bar holds the commands taken so far, a run of one command
  // written once with its count (#left*3,f2,up*12), and opening such a link
  // replays them. Other keys change nothing on the screen and are left out.
  const names = {59: 'f1', 60: 'f2', 61: 'f3', 62: 'f4', 63: 'f5', 72: 'up', 75: 'left', 77: 'right', 80: 'down'};
  const scans = Object.fromEntries(Object.entries(names).map(([scan, name]) => [name, +scan]));
  const longest = 10000;  // keys a link replays at most: under a second at the busiest zoom
  const runs = [];
  function remember(name) {
    const last = runs[runs.length - 1];
    if (last && last[0] == name) {
      ++last[1];
    } else {
      runs.push([name, 1]);
    }
  }

  // The browsers refuse more than some 200 changes of the address in 10 s,
  // and a held key gives 30 a second: one in 100 ms at most, the last one
  // late if need be.
  let written = -Infinity, writing = null;
  function writelinknow() {
    clearTimeout(writing);
    writing = null;
    written = -Infinity;
    writelink();
  }
  function writelink() {
    const wait = written + 100 - performance.now();
    if (writing || wait > 0) {
      writing = writing || setTimeout(() => ((writing = null), writelink()), wait);
      return;
    }
    written = performance.now();
    const link = runs.map(([name, count]) => (count > 1 ? name + '*' + count : name)).join(',');
    history.replaceState(history.state, '', link ? '#' + link : location.pathname + location.search);
  }

  // Anything but a list of commands, and one of more than `longest` keys,
  // starts the program plainly.
  function replay() {
    const text = location.hash.slice(1);
    if (!text) return;
    const keys = [];
    let total = 0;
    for (const token of text.length < 16 * longest ? text.split(',') : [null]) {
      const match = /^(left|right|up|down|f[1-5])(?:\*([1-9][0-9]{0,5}))?$/.exec(token);
      total += match ? +(match[2] || 1) : Infinity;
      if (total > longest) {
        say("This link's keys were not understood; the program starts afresh.");
        return writelinknow();
      }
      keys.push([scans[match[1]], +(match[2] || 1)]);
    }
    keys.forEach(([scan, count]) => {
      for (let i = 0; i < count; ++i) push(ext(scan));
    });
  }

  return {
    open() {
      listen();
      running = true;
      canvas.setAttribute('aria-label', 'A wireframe cube with one corner cut away, on black');
      if (matchMedia('(pointer: coarse)').matches) keypad.hidden = false;
      fit();
      replay();
      // In a frame the host page keeps the focus until a click or a tap.
      if (window == top) focus();
    },
    show(rgba, x0, y0, x1, y1) {
      const picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
      context.putImageData(picture, 0, 0, x0, y0, x1 - x0, y1 - y0);
    },
    nextcode: () => (codes.length ? codes.shift() : -1),
    keyarrives() {
      writelink();
      return new Promise(resolve => (wake = resolve)).then(() => (wake = null));
    },
    close() {
      running = false;
      release();
      pressing = null;
      codes.length = 0;
      writelinknow();
      context.fillRect(0, 0, 640, 480);
      canvas.setAttribute('aria-label', 'The screen, cleared');
      const focused = document.activeElement == canvas;
      say('The program has ended. ');
      line.lastChild.append(again);
      if (focused) again.focus();
    },
    say,
  };
})();

// Standard error: the floating-point fault's message, first on the line.
Module.printErr = text => {
  console.error(text);
  Module.page.say(text, true);
};

// After a fault the program exits by unwinding the wasm stack with an
// ExitStatus, thrown where the promise getch waited on resumed it: that is
// the program's end, not an error of the page. Asked for the promise of the
// run's end once the run first waits, Asyncify hands it there instead of
// leaving a promise rejected with no one to hear it.
Module.awaitend = () =>
  Asyncify.whenDone().catch(reason => {
    if (!(reason instanceof ExitStatus)) throw reason;
  });
Module.postRun = Module.awaitend;
