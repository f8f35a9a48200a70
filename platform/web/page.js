// SPDX-License-Identifier: MIT
// The page's half of the web backend (web.cpp calls it as Module.page): the
// canvas at the largest scale that fits beside the lines, the keys by
// position as the codes a PC BIOS gave, on-screen keys, swipes and pinches
// for touch screens, Alt+Enter for full screen, the line that says the
// program ended with a button that runs it again, or why it could not start
// or draw, and a link in the address bar that replays the keys taken so far.
// Standard error shows in the console, and on the page once the program runs.
Module.page = (() => {
  const canvas = document.getElementById('screen');
  const room = document.getElementById('room');
  const line = document.getElementById('line');
  const keypad = document.getElementById('keys');
  const context = canvas.getContext('2d', {alpha: false});
  const screen_width = canvas.width, screen_height = canvas.height;  // the program's screen, as page.html sizes it
  const codes = [];     // key codes the program has not taken yet
  let wake = null;      // resolves the promise the program waits on
  let running = false;  // the program has opened its display
  let taking = false;   // and takes keys: from its start to its end
  let failed = false;   // it could not start or draw, and the page said why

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

  // The browser's own commands, which the program has no use for, stay the
  // browser's: reload, the address bar, find, zoom, tabs, history, full
  // screen and the developer tools; so do Tab and Shift+Tab, which leave the
  // picture, and every key with Meta (Command) held. C is Ctrl, A Alt, S
  // Shift; a letter goes by the letter, as the browser takes it.
  const browser_keys = new Set([
    'F11', 'F12', 'C+F5', 'S+F5', 'C+KeyR', 'CS+KeyR', 'C+KeyL', 'A+KeyD', 'C+KeyF', 'C+KeyG', 'CS+KeyG',
    'C+Minus', 'C+Equal', 'CS+Equal', 'C+Digit0', 'C+NumpadAdd', 'C+NumpadSubtract', 'C+KeyT',
    'CS+KeyT', 'C+KeyW', 'CS+KeyW', 'C+KeyN', 'CS+KeyN', 'C+PageUp', 'C+PageDown', 'A+ArrowLeft',
    'A+ArrowRight', 'A+Home', 'C+KeyH', 'CS+KeyI', 'CS+KeyJ', 'CS+KeyC', 'C+KeyU',
    ...'123456789'.split('').map(digit => 'C+Digit' + digit),
  ]);
  function browser_key(event) {
    if (event.code == 'Tab' || event.metaKey) return true;
    const held = (event.ctrlKey ? 'C' : '') + (event.altKey ? 'A' : '') + (event.shiftKey ? 'S' : '');
    const key = /^[a-z]$/i.test(event.key) ? 'Key' + event.key.toUpperCase() : event.code;
    return browser_keys.has(held ? held + '+' + key : key);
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
    if (event.isComposing || browser_key(event)) return;
    const button = event.target instanceof HTMLButtonElement;
    if (button && (enter(event) || event.code == 'Space') && !event.altKey) return;  // presses the button
    const code = code_of(event);
    if (enter(event) && event.altKey) {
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

  // ---- Touch --------------------------------------------------------------

  // The on-screen keys show on a device whose main pointer is coarse, and
  // from the first touch on any other.
  function show_keys() {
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
    if (!button || !taking) return;
    release();
    pressing = button;
    press(button);
    repeat = setTimeout(() => (repeat = setInterval(press, 1000 / 30, button)), 500);
  }
  // A click that no pointer pressed: the keyboard's Enter or Space, or a
  // screen reader's.
  function click(event) {
    const button = event.target.closest('button');
    if (!button || !taking) return;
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
  const zoom_step = 1.25;
  const pointers = new Map();
  let anchor = null;  // where the gesture counts its steps from
  const apart = ([a, b]) => Math.hypot(a.x - b.x, a.y - b.y);
  function restart_gesture() {
    const points = [...pointers.values()];
    anchor = points.length == 1 ? Object.assign({}, points[0]) : points.length == 2 ? {apart: apart(points)} : null;
  }
  function touch_down(event) {
    pointers.set(event.pointerId, {x: event.clientX, y: event.clientY});
    canvas.setPointerCapture(event.pointerId);
    restart_gesture();
  }
  function touch_move(event) {
    if (!pointers.has(event.pointerId) || !taking) return;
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
      for (; apart(points) >= anchor.apart * zoom_step; anchor.apart *= zoom_step) push(table.F2[0]);
      for (; apart(points) <= anchor.apart / zoom_step; anchor.apart /= zoom_step) push(table.F3[0]);
    }
  }
  function touch_up(event) {
    if (pointers.delete(event.pointerId)) restart_gesture();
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
    const fits = Math.max(0, Math.min(width / screen_width, height / screen_height));
    const whole = Math.floor(fits);
    const scale = whole < 1 || (ratio >= 2 && screen_width * whole < (width * 2) / 3) ? fits : whole;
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
    const width = Math.floor(screen_width * at.scale), height = Math.floor(screen_height * at.scale);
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
  function pointer_down(event) {
    if (event.pointerType == 'touch') show_keys();  // a click's pointerType is its pointer's too
    if (taking && !event.target.closest('button')) focus();
  }

  const keep = event => event.preventDefault();
  function listen(on) {
    const change = on ? addEventListener : removeEventListener;
    change('keydown', keydown, true);
    change('pointerdown', pointer_down, true);
    change('click', pointer_down);  // again: firefox's mousedown after a tap leaves it on the page
    for (const name of ['pointerup', 'pointercancel', 'blur']) change(name, release);
    const keys = on ? keypad.addEventListener.bind(keypad) : keypad.removeEventListener.bind(keypad);
    keys('pointerdown', hold);
    keys('mousedown', keep);  // the focus stays where it was
    keys('click', click);
    keys('contextmenu', keep);  // a long press holds the key
    const picture = on ? canvas.addEventListener.bind(canvas) : canvas.removeEventListener.bind(canvas);
    picture('pointerdown', touch_down);
    picture('pointermove', touch_move);
    for (const name of ['pointerup', 'pointercancel']) picture(name, touch_up);
  }

  // One line, and the page listens no more: the program stops where it is
  // (the display it opened is given back) or never starts.
  function fail(why) {
    if (failed) return;
    failed = true;
    listen(false);
    release();
    line.replaceChildren();
    say('The program could not ' + (running ? 'draw: ' : 'start: ') + why);
  }

  // ---- Ending and running again -----------------------------------------

  const again = document.createElement('button');
  again.textContent = 'Run again';
  again.addEventListener('click', () => run_again());

  // Enter, wherever the focus is, runs the program again once it has ended.
  function ended(event) {
    if (!enter(event) || event.target == again || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    run_again();
  }

  // A fresh run on the same page: main again, which sets the figure, the
  // colour and the view as at the start, on a display opened anew. A fault
  // ends a run by unwinding, which leaves the stack pointer where the fault
  // was: it goes back to where the first run began.
  function run_again() {
    removeEventListener('keydown', ended, true);
    line.replaceChildren();
    runs.length = 0;
    write_link_now();
    listen(true);
    stackRestore(stack_at_start);
    callMain();
    Module.await_end();
    focus();
  }

  // ---- A link to this view ----------------------------------------------

  // The address bar holds the commands taken so far, a run of one command
  // written once with its count (#left*3,f2,up*12), and opening such a link
  // replays them. Other keys change nothing on the screen and are left out.
  // The web build writes the command keys from viewer/viewer.h ahead of this script.
  const scans = Module.command_keys;
  const names = Object.fromEntries(Object.entries(scans).map(([name, scan]) => [scan, name]));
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
  function write_link_now() {
    clearTimeout(writing);
    writing = null;
    written = -Infinity;
    write_link();
  }
  function write_link() {
    const wait = written + 100 - performance.now();
    if (writing || wait > 0) {
      writing = writing || setTimeout(() => ((writing = null), write_link()), wait);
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
    for (const token of text.length < 16 * longest ? text.split(',') : ['']) {  // too long to be one
      const match = /^(left|right|up|down|f[1-5])(?:\*([1-9][0-9]{0,5}))?$/.exec(token);
      total += match ? +(match[2] || 1) : Infinity;
      if (total > longest) {
        say("This link's keys were not understood; the program starts afresh.");
        return write_link_now();
      }
      keys.push([scans[match[1]], +(match[2] || 1)]);
    }
    keys.forEach(([scan, count]) => {
      for (let i = 0; i < count; ++i) push(256 | scan);
    });
  }

  // From the first byte of script on, keys wait here for the program, in
  // order, after those of the link.
  addEventListener('resize', fit);
  listen(true);
  replay();

  return {
    open() {
      if (!context) {
        fit();
        fail('the browser gives this page no 2D canvas');
        return false;
      }
      running = taking = true;
      for (const button of keypad.querySelectorAll('button')) button.disabled = false;
      canvas.setAttribute('aria-label', 'A wireframe cube with one corner cut away, on black');
      if (matchMedia('(pointer: coarse)').matches) keypad.hidden = false;
      fit();
      // In a frame the host page keeps the focus until a click or a tap.
      if (window == top) focus();
      return true;
    },
    show(rgba, x0, y0, x1, y1) {
      try {
        const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, screen_width * screen_height * 4);
        context.putImageData(new ImageData(pixels, screen_width, screen_height), 0, 0, x0, y0, x1 - x0, y1 - y0);
        return true;
      } catch (error) {
        fail(error.message);
        return false;
      }
    },
    next_code: () => (codes.length ? codes.shift() : -1),
    // Once the canvas as it stands has been on screen for a frame.
    frame_shown: () =>
      new Promise(done => (document.hidden ? done() : requestAnimationFrame(() => requestAnimationFrame(done)))),
    key_arrives() {
      write_link();
      return new Promise(resolve => (wake = resolve)).then(() => (wake = null));
    },
    close() {
      listen(false);
      taking = false;
      for (const button of keypad.querySelectorAll('button')) button.disabled = true;
      release();
      pressing = null;
      codes.length = 0;
      if (failed) return;
      write_link_now();
      addEventListener('keydown', ended, true);
      context.fillRect(0, 0, screen_width, screen_height);
      canvas.setAttribute('aria-label', 'The screen, cleared');
      const focused = document.activeElement == canvas;
      say('The program has ended. ');
      line.lastChild.append(again);
      if (focused) again.focus();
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
// the program's end, not an error of the page. Asked for the promise of the
// run's end once the run first waits, Asyncify hands it there instead of
// leaving a promise rejected with no one to hear it.
Module.await_end = () =>
  Asyncify.whenDone().catch(reason => {
    if (!(reason instanceof ExitStatus)) throw reason;
  });
Module.postRun = Module.await_end;
let stack_at_start;
Module.preRun = () => {
  stack_at_start = stackSave();
};
// Nor is the abort of a program that could not start, which the page has said.
addEventListener('unhandledrejection', event => {
  if (event.reason instanceof WebAssembly.RuntimeError && !Module.page.running()) event.preventDefault();
});
