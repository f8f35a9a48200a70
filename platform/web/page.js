// SPDX-License-Identifier: MIT
// The page's half of the web backend (web.cpp calls it as Module.page): the
// canvas at the largest scale that fits beside the lines, the keys by
// position as the codes a PC BIOS gave, on-screen keys, swipes, pinches, the
// wheel and a gamepad, the toolbar, Alt+Enter for full screen, the view in
// words, the line that says the program ended with a button that runs it
// again, or why it could not start or draw, and a link in the address bar
// that replays the keys taken so far. Standard error shows in the console,
// and on the page once the program runs.
Module.page = (() => {
  const canvas = document.getElementById('screen');
  const room = document.getElementById('room');
  const line = document.getElementById('line');
  const keypad = document.getElementById('keys');
  const view_line = document.getElementById('view');
  const said = document.getElementById('said');
  const help = document.getElementById('help');
  const tool = name => document.getElementById(name);
  const context = canvas.getContext('2d', {alpha: false});
  const screen_width = canvas.width, screen_height = canvas.height;  // the program's screen, as page.html sizes it
  const codes = [];     // key codes the program has not taken yet
  // The keys a link replays at most, two codes each: past that a key is
  // dropped, as the PC's keyboard buffer dropped keys once it was full.
  const longest = 10000;
  const most_codes = 2 * longest;
  let wake = null;      // resolves the promise the program waits on
  let running = false;  // the program has opened its display
  let taking = false;   // and takes keys: from its start to its end
  let failed = false;   // it could not start or draw, and the page said why

  // The page's own line that it could not start stays only where this
  // script never runs (a Content-Security-Policy that forbids it, or no
  // script at all); only then is the picture no Tab stop.
  document.documentElement.classList.add('started');
  addEventListener('DOMContentLoaded', () => document.getElementById('unstarted').remove());
  canvas.tabIndex = 0;

  // ---- Keys -------------------------------------------------------------

  // A code as one key gives it: an ordinary code 1 to 255; 256 | scan for an
  // extended key, which getch returns as 0 and then the scan code; or none,
  // when the key's text, if it has any, is what counts.
  const none = 0;
  // By KeyboardEvent.code, the key's position: plain, Shift, Ctrl, Alt, and
  // whether it is a keypad key, which gives its digit with NumLock on (or
  // Shift with it off).
  // The web build writes it from platform/key_table.h ahead of this script.
  const table = Module.key_table;

  // Alt before Ctrl before Shift, as the BIOS weighed them.
  function code_of(event) {
    const alt = event.altKey, ctrl = event.ctrlKey, shift = event.shiftKey;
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
  // browser's: reload, the address bar and the panes (F6), find, zoom, tabs,
  // history, the menus (Alt+E, Alt+F), the context menu (Shift+F10), full
  // screen and the developer tools; so do Tab and Shift+Tab, which leave the
  // picture, every key with Meta (Command) held, and Ctrl or Ctrl+Shift
  // with a letter, whose codes no command has. C is Ctrl, A Alt, S Shift; a
  // letter goes by the letter, as the browser takes it.
  const browser_keys = new Set([
    'F6', 'S+F6', 'S+F10', 'F11', 'F12', 'C+F5', 'S+F5', 'A+KeyD', 'A+KeyE', 'A+KeyF', 'C+Minus', 'C+Equal',
    'CS+Equal', 'C+Digit0', 'C+NumpadAdd', 'C+NumpadSubtract', 'C+PageUp', 'C+PageDown', 'A+ArrowLeft',
    'A+ArrowRight', 'A+Home', ...'123456789'.split('').map(digit => 'C+Digit' + digit),
  ]);
  function browser_key(event) {
    if (event.code == 'Tab' || event.metaKey) return true;
    if (event.ctrlKey && !event.altKey && (/^[a-z]$/i.test(event.key) || /^Key[A-Z]$/.test(event.code))) return true;
    const held = (event.ctrlKey ? 'C' : '') + (event.altKey ? 'A' : '') + (event.shiftKey ? 'S' : '');
    const key = /^[a-z]$/i.test(event.key) ? 'Key' + event.key.toUpperCase() : event.code;
    return browser_keys.has(held ? held + '+' + key : key);
  }

  function push(code) {
    if (codes.length + (code & 256 ? 2 : 1) > most_codes) return;
    if (code & 256) {
      codes.push(0);
      if (names[code & 255]) remember(names[code & 255]);
    }
    codes.push(code & 255);
    if (wake) wake();
  }

  // A key the visitor gives: the first after Run again, or after a link
  // not understood, starts the address and the line anew.
  function give(code) {
    if (fresh) {
      fresh = false;
      if (!line.querySelector('button')) line.replaceChildren();
      write_link_now();
    }
    push(code);
  }

  const enter = event => event.code == 'Enter' || event.code == 'NumpadEnter';

  function keydown(event) {
    if (event.isComposing || browser_key(event) || help.open) return;
    const button = event.target instanceof HTMLButtonElement;
    if (button && (enter(event) || event.code == 'Space') && !event.altKey) return;  // presses the button
    const code = code_of(event);
    if (enter(event) && event.altKey) {
      if (!event.repeat) fullscreen();
    } else if (code) {
      give(code);
    } else if (event.ctrlKey || event.altKey || !text_of(event)) {
      return;  // with Ctrl or Alt held a key's text is never a code of its own
    } else {
      give(text_of(event));
    }
    event.preventDefault();
  }

  // Where the browser has no full screen for a page (an iPhone's), or
  // refuses it, the picture takes the whole window instead, with a button
  // to leave.
  function fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.body.classList.contains('filled')) {
      fill(false);
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => fill(true));
    } else {
      fill(true);
    }
  }
  function fill(on) {
    document.body.classList.toggle('filled', on);
    fit();
  }

  // ---- Touch --------------------------------------------------------------

  // The on-screen keys show on a device whose main pointer is coarse, and
  // from the first touch on any other.
  function show_keys(shown = true) {
    tool('show-keys').setAttribute('aria-pressed', shown);
    if (keypad.hidden != shown) return;
    keypad.hidden = !shown;
    fit();
  }

  // A button gives its key's codes when pressed and again, held, at the
  // keyboard's usual rate: after half a second, 30 times a second.
  let repeat = null, pressing = null;
  const press = button => give(table[button.dataset.key][0]);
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

  // Anywhere but on a button a swipe or a drag turns the solid, an arrow for
  // each twentieth of the picture's width it travels (so a swipe across it
  // is half a turn), and a pinch zooms, F2 or F3 for each step of the
  // zoom's factor in the distance between the two fingers. Fingers closer
  // than a pixel give no distance to count from; one move gives at most
  // `most_steps` steps of either kind, and what it travelled past them is
  // let go, so that no move can flood the program.
  const zoom_step = 1.25;
  const most_steps = 8;
  const pointers = new Map();
  let anchor = null;  // where the gesture counts its steps from
  const apart = ([a, b]) => Math.hypot(a.x - b.x, a.y - b.y);
  function restart_gesture() {
    const points = [...pointers.values()];
    anchor = points.length == 1 ? Object.assign({}, points[0]) : points.length == 2 ? {apart: apart(points)} : null;
  }
  const gesture_area = event => taking && !event.target.closest('button, dialog');
  function touch_down(event) {
    if (!gesture_area(event) || (event.pointerType == 'mouse' && event.button != 0)) return;
    pointers.set(event.pointerId, {x: event.clientX, y: event.clientY});
    event.target.setPointerCapture(event.pointerId);
    restart_gesture();
  }
  function steps(count, name) {
    for (let i = 0; i < Math.min(count, most_steps); ++i) give(table[name][0]);
  }
  function touch_move(event) {
    if (!pointers.has(event.pointerId) || !taking) return;
    pointers.set(event.pointerId, {x: event.clientX, y: event.clientY});
    const points = [...pointers.values()];
    if (points.length == 1 && anchor) {
      const step = Math.max(8, canvas.getBoundingClientRect().width / 20);
      const swipe = (axis, back, on) => {
        const count = Math.trunc((points[0][axis] - anchor[axis]) / step);
        steps(Math.abs(count), count < 0 ? back : on);
        anchor[axis] = Math.abs(count) > most_steps ? points[0][axis] : anchor[axis] + count * step;
      };
      swipe('x', 'ArrowLeft', 'ArrowRight');
      swipe('y', 'ArrowUp', 'ArrowDown');
    } else if (points.length == 2 && anchor) {
      const distance = apart(points);
      if (!(distance >= 1)) return;
      if (!(anchor.apart >= 1)) return void (anchor.apart = distance);
      const count = Math.trunc(Math.log(distance / anchor.apart) / Math.log(zoom_step));
      steps(Math.abs(count), count < 0 ? 'F3' : 'F2');
      anchor.apart = Math.abs(count) > most_steps ? distance : anchor.apart * Math.pow(zoom_step, count);
    }
  }

  // The wheel zooms as a pinch does, F2 away from the visitor and F3
  // towards, a step for each notch (a trackpad's scroll adds up to one).
  const notch = {0: 100, 1: 3, 2: 1};  // in pixels, lines or pages
  let wheeled = 0;
  function wheel(event) {
    if (!gesture_area(event)) return;
    event.preventDefault();
    wheeled += event.deltaY / notch[event.deltaMode];
    const count = Math.trunc(wheeled);
    wheeled -= count;
    steps(Math.abs(count), count > 0 ? 'F3' : 'F2');
  }
  function touch_up(event) {
    if (pointers.delete(event.pointerId)) restart_gesture();
  }

  // ---- The picture ------------------------------------------------------

  // The largest scale that fits the room the lines and the keys leave,
  // counted in device pixels: whole below a ratio of 3, so that every pixel
  // of the program's is a square of one size (between two whole scales the
  // smaller, with black around it); on a denser screen all the room where a
  // whole scale would leave the picture small (a pixel's unevenness there is
  // a third of a CSS pixel or less); and below one, smooth, so that no line
  // drops out.
  const parts = ['header', '#under', '#keys'].map(name => document.querySelector(name));
  function fitting(ratio) {
    // A layout whose words or keys run out of the window gives no room.
    const out = parts.some(part => {
      const box = part.getBoundingClientRect();
      return box.height && (box.top < -0.5 || box.bottom > innerHeight + 0.5);
    });
    const box = room.getBoundingClientRect();
    const left = Math.ceil(box.left * ratio), top = Math.ceil(box.top * ratio);
    const width = Math.floor(box.right * ratio) - left, height = Math.floor(box.bottom * ratio) - top;
    const fits = Math.max(0, Math.min(width / screen_width, height / screen_height));
    const whole = Math.floor(fits);
    const scale = whole < 1 || (ratio >= 3 && screen_width * whole < (width * 2) / 3) ? fits : whole;
    return {scale: out ? -1 : scale, left, top, width, height};
  }

  // Near `at`, within `low` to `high`, a device pixel that CSS can name
  // exactly (in 64ths of its pixel), so that the browser need not round the
  // picture's edge and no row of it comes out a device pixel short.
  const in_css = (length, ratio) => Math.abs((length / ratio) * 64 - Math.round((length / ratio) * 64)) < 1e-6;
  function exact(at, size, low, high, ratio) {
    if (!in_css(size, ratio)) return at;  // the far edge is rounded anyway: leave the near one as it falls
    for (let apart = 0; apart < 8; ++apart) {
      for (const tried of [at - apart, at + apart]) {
        if (tried >= low && tried <= high && in_css(tried, ratio)) return tried;
      }
    }
    return at;
  }

  // The lines go over and under the picture, or beside it where that gives
  // it a larger scale, as a wide window does; in a small window the words
  // give way to the picture and the keys stand in a column. The picture
  // is centred on the window as far as its room allows.
  const layouts = ['over', 'beside', 'tight'];
  function fit() {
    const ratio = devicePixelRatio;
    let at = null, chosen = 'over';
    for (const layout of layouts) {
      for (const name of layouts.slice(1)) document.body.classList.toggle(name, name == layout);
      const tried = fitting(ratio);
      if (!at || tried.scale > at.scale) [at, chosen] = [tried, layout];
    }
    for (const name of layouts.slice(1)) document.body.classList.toggle(name, name == chosen);
    at.scale = Math.max(at.scale, 0);
    const width = Math.floor(screen_width * at.scale), height = Math.floor(screen_height * at.scale);
    const centred = (window_size, start, room_size, size) =>
      exact(Math.min(Math.max(Math.floor((window_size * ratio - size) / 2), start), start + room_size - size), size,
            start, start + room_size - size, ratio);
    Object.assign(canvas.style, {
      left: centred(innerWidth, at.left, at.width, width) / ratio + 'px',
      top: centred(innerHeight, at.top, at.height, height) / ratio + 'px',
      width: width / ratio + 'px',
      height: height / ratio + 'px',
      imageRendering: at.scale < 1 ? 'auto' : 'pixelated',
    });
  }

  // A change of the pixel ratio alone (the window taken to a denser screen,
  // or the browser's zoom) fits the picture anew.
  function watch_ratio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => (fit(), watch_ratio()),
                                                                          {once: true});
  }

  function say(text, first) {
    const line_said = document.createElement('p');
    line_said.textContent = text;
    first ? line.prepend(line_said) : line.append(line_said);
    fit();
  }

  // Given by the page, the focus shows no ring: only the keyboard's does.
  const focus = () => canvas.focus({focusVisible: false});
  function pointer_down(event) {
    if (event.pointerType == 'touch') show_keys();  // a click's pointerType is its pointer's too
    if (taking && !event.target.closest('button, dialog')) focus();
  }

  const keep = event => event.preventDefault();
  function listen(on) {
    const change = on ? addEventListener : removeEventListener;
    change('keydown', keydown, true);
    change('pointerdown', pointer_down, true);
    change('click', pointer_down);  // again: firefox's mousedown after a tap leaves it on the page
    for (const name of ['pointerup', 'pointercancel', 'blur']) change(name, release);
    change('pointerdown', touch_down);
    change('pointermove', touch_move);
    for (const name of ['pointerup', 'pointercancel']) change(name, touch_up);
    change('wheel', wheel, {passive: false});
    const keys = on ? keypad.addEventListener.bind(keypad) : keypad.removeEventListener.bind(keypad);
    keys('pointerdown', hold);
    keys('mousedown', keep);  // the focus stays where it was
    keys('click', click);
    keys('contextmenu', keep);  // a long press holds the key
  }

  // One line, and the page listens no more: the program stops where it is
  // (the display it opened is given back) or never starts.
  function fail(why) {
    if (failed) return;
    failed = true;
    listen(false);
    release();
    line.replaceChildren();
    say('The program could not ' + (running ? 'draw: ' : 'start: ') + String(why).split('\n')[0]);
  }

  // ---- The view in words --------------------------------------------------

  // Said after each change, at most once a second so that a held key does
  // not flood a screen reader; the picture's name and the visible line follow
  // every change. The turns are counted from the commands the program took;
  // the zoom, the angles and the colour are read from the program itself.
  const colours = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'brown', 'light grey', 'dark grey',
                   'light blue', 'light green', 'light cyan', 'light red', 'light magenta', 'yellow', 'white'];
  const command = Module.command_keys;
  const turns = {[command.up]: ['up', 1], [command.down]: ['up', -1], [command.left]: ['across', 1],
                 [command.right]: ['across', -1]};
  let turned = {across: 0, up: 0}, scan_next = false, changed = false;
  function take(code) {
    if (scan_next && names[code]) {
      changed = true;
      if (turns[code]) turned[turns[code][0]] += turns[code][1];
    }
    scan_next = !scan_next && code == 0;
  }
  function view_words() {
    const side = (count, plus, minus) => `${Math.abs(count)} ${count < 0 ? minus : plus}`;
    const figure = value => (value >= 1000 ? Math.round(value) : +value.toPrecision(3));
    const degrees = radians => figure((radians * 180) / Math.PI) + '°';
    return `turned ${side(turned.across, 'left', 'right')} and ${side(turned.up, 'up', 'down')}, ` +
           `zoom ×${figure(_view_zoom())}, angles ${degrees(_view_alpha())} and ${degrees(_view_beta())}, ` +
           `colour ${colours[_view_colour()]}`;
  }
  let spoken = -Infinity, speaking = null;
  function speak() {
    speaking = null;
    spoken = performance.now();
    said.textContent = view_words();
  }
  function describe() {
    const words = view_words();
    canvas.setAttribute('aria-label', `A wireframe cube with one corner cut away, on black: ${words}`);
    view_line.textContent = words;
    if (!changed || speaking) return;
    changed = false;
    const wait = spoken + 1000 - performance.now();
    if (wait > 0) {
      speaking = setTimeout(speak, wait);
    } else {
      speak();
    }
  }

  // ---- Ending and running again -----------------------------------------

  const again = document.createElement('button');
  again.textContent = 'Run again';
  again.addEventListener('click', () => run_again());

  // Enter, wherever the focus is, runs the program again once it has ended.
  function ended(event) {
    if (!enter(event) || event.target instanceof HTMLButtonElement || event.altKey || event.ctrlKey ||
        event.metaKey || help.open)
      return;
    event.preventDefault();
    run_again();
  }

  // A fresh run on the same page: main again, which sets the figure, the
  // colour and the view as at the start, on a display opened anew. The
  // address keeps the last run's link until the first key of this one, or,
  // from a link pasted into it, replays that. A fault ends a run by
  // unwinding, which leaves the stack pointer where the fault was: it goes
  // back to where the first run began.
  function run_again(from_link) {
    removeEventListener('keydown', ended, true);
    line.replaceChildren();
    runs.length = 0;
    link_keys = 0;
    fresh = !from_link;
    listen(true);
    if (from_link) replay();
    stackRestore(stack_at_start);
    callMain();
    Module.await_end();
    focus();
  }

  // ---- A link to this view ----------------------------------------------

  // The address bar holds the commands taken so far, a run of one command
  // written once with its count (#left*3,f2,up*12), and opening such a link
  // replays them. Other keys change nothing on the screen and are left out.
  // Past `longest` keys no link could replay the view: the address is then
  // the plain page's. The web build writes the command keys from
  // viewer/viewer.h ahead of this script.
  const scans = Module.command_keys;
  const names = Object.fromEntries(Object.entries(scans).map(([name, scan]) => [scan, name]));
  const runs = [];
  let link_keys = 0, fresh = false;
  function remember(name) {
    ++link_keys;
    const last = runs[runs.length - 1];
    if (last && last[0] == name) {
      ++last[1];
    } else {
      runs.push([name, 1]);
    }
  }
  const link_text = () => runs.map(([name, count]) => (count > 1 ? name + '*' + count : name)).join(',');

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
    if (fresh) return;
    const wait = written + 100 - performance.now();
    if (writing || wait > 0) {
      writing = writing || setTimeout(() => ((writing = null), write_link()), wait);
      return;
    }
    written = performance.now();
    const link = link_keys > longest ? '' : link_text();
    shown_link = link ? '#' + link : '';
    history.replaceState(history.state, '', link ? shown_link : location.pathname + location.search);
  }
  let shown_link = location.hash;

  // A list of commands in any case, with spaces around its commas and stars
  // and a comma at its end, and as mail and chat programs encode it (%2C,
  // %2A). Anything else, or more than `longest` keys, starts the program
  // plainly, with one line that the next key clears.
  function replay() {
    const text = location.hash.slice(1);
    if (!text) return;
    let words;
    try {
      words = decodeURIComponent(text).toLowerCase();
    } catch (error) {
      words = '\0';  // badly encoded: not understood
    }
    const tokens = words.length < 16 * longest ? words.split(',').map(token => token.trim()) : [];
    if (tokens.length > 1 && tokens[tokens.length - 1] == '') tokens.pop();
    const keys = [];
    let total = words.length < 16 * longest ? 0 : Infinity;
    for (const token of tokens) {
      const match = /^(left|right|up|down|f[1-5])(?:\s*\*\s*([0-9]+))?$/.exec(token);
      if (!match || match[2] == 0) return refuse("This link's keys were not understood");
      total += +(match[2] || 1);
      keys.push([scans[match[1]], +(match[2] || 1)]);
    }
    if (total > longest) return refuse('This link is too long: it holds more than 10,000 keys');
    keys.forEach(([scan, count]) => {
      for (let i = 0; i < count; ++i) push(256 | scan);
    });
  }
  function refuse(why) {
    say(why + '; the program starts afresh.');
    write_link_now();
    fresh = true;
  }

  // A link pasted into this page's address replays from a fresh start: a
  // run still going ends first (Esc, as the program takes it), unseen.
  let restarting = false;
  function follow_link() {
    if (failed || location.hash == shown_link) return;
    shown_link = location.hash;
    if (taking) {
      restarting = true;
      codes.length = 0;
      push(27);
    } else if (running) {
      run_again(true);
    } else {
      codes.length = 0;
      runs.length = link_keys = 0;
      line.replaceChildren();
      replay();
    }
  }

  // ---- A gamepad --------------------------------------------------------

  // A pad with the standard mapping: the D-pad and the left stick give the
  // arrows, the right shoulder F2 and the left F3, A F1, X F4, Y F5, Back
  // Esc, Start the full screen. Held, a button repeats as a held key does.
  // The browser tells of a pad only by its state, so the page reads it once
  // an animation frame, from the first pad's connection to the last one's
  // going.
  const pad_keys = {12: 'ArrowUp', 13: 'ArrowDown', 14: 'ArrowLeft', 15: 'ArrowRight', 5: 'F2', 4: 'F3', 0: 'F1',
                    2: 'F4', 3: 'F5', 8: 'Escape', 9: 'full'};
  const stick = [[0, -1, 'ArrowLeft'], [0, 1, 'ArrowRight'], [1, -1, 'ArrowUp'], [1, 1, 'ArrowDown']];
  const pad_held = new Map();  // a held button's name, and when it repeats
  let polling = 0;
  function pads_down(pads) {
    const down = new Set();
    for (const pad of pads) {
      if (!pad || pad.mapping != 'standard') continue;
      // (Each by forEach: Emscripten's minifier drops a for-of's destructured names.)
      Object.entries(pad_keys).forEach(([button, name]) => pad.buttons[button] && pad.buttons[button].pressed && down.add(name));
      stick.forEach(([axis, side, name]) => pad.axes[axis] * side > 0.5 && down.add(name));
    }
    return down;
  }
  function pad_press(name) {
    if (name == 'full') return fullscreen();
    if (taking) give(table[name][0]);
  }
  function read_pads(now) {
    polling = 0;
    const pads = [...navigator.getGamepads()];
    if (!pads.some(pad => pad)) return pad_held.clear();
    const down = pads_down(pads);
    for (const name of pad_held.keys()) {
      if (!down.has(name)) pad_held.delete(name);
    }
    for (const name of down) {
      const next = pad_held.get(name);
      if (next === undefined || (name != 'full' && now >= next)) {
        pad_held.set(name, next === undefined ? now + 500 : Math.max(next + 1000 / 30, now - 100));
        pad_press(name);
      }
    }
    polling = requestAnimationFrame(read_pads);
  }
  addEventListener('gamepadconnected', () => (polling = polling || requestAnimationFrame(read_pads)));

  // ---- The toolbar ------------------------------------------------------

  // Files named after the view.
  function view_name() {
    const link = runs.map(([name, count]) => (count > 1 ? name + 'x' + count : name)).join('-');
    return !link ? 'cutcube' : link.length > 100 ? `cutcube-${link_keys}-keys` : 'cutcube-' + link;
  }
  function download(blob, name) {
    const anchor = document.createElement('a');
    anchor.href = URL.createObjectURL(blob);
    anchor.download = name;
    anchor.click();
    URL.revokeObjectURL(anchor.href);
  }

  // The picture as the program draws it, 640x480.
  const save_picture = () => canvas.toBlob(blob => download(blob, view_name() + '.png'), 'image/png');

  // The keys so far from the start, a frame each, as the headless driver's
  // --gif draws them, made by the program on a screen of its own; only while
  // it runs, whose keys have reached no fault.
  function save_animation() {
    if (!taking) return;
    const keys = runs.flatMap(([name, count]) => Array(count).fill(scans[name]));
    const at = _malloc(keys.length + 1);
    HEAPU8.set(keys, at);
    const gif = _animation(at, keys.length);
    download(new Blob([HEAPU8.slice(gif, gif + _animation_size())], {type: 'image/gif'}), view_name() + '.gif');
    _free(at);
  }

  // The share sheet on a touch screen, the clipboard elsewhere; the button
  // says for a moment what happened.
  async function share_link() {
    if (!fresh) write_link_now();
    const button = tool('share');
    let told = 'copied';
    try {
      if (navigator.share && matchMedia('(pointer: coarse)').matches) {
        await navigator.share({title: 'cutcube', url: location.href});
        told = 'shared';
      } else {
        await navigator.clipboard.writeText(location.href);
      }
    } catch (error) {
      told = 'see the address';
    }
    said.textContent = 'The link: ' + told + '.';
    button.textContent = told;
    setTimeout(() => (button.textContent = 'link'), 2000);
  }

  function press_tool(name, action) {
    tool(name).addEventListener('click', action);
  }
  press_tool('show-keys', () => show_keys(keypad.hidden));
  press_tool('full', fullscreen);
  press_tool('leave', () => fill(false));
  press_tool('share', share_link);
  press_tool('save', save_picture);
  press_tool('animate', save_animation);
  press_tool('numbers', () => {
    view_line.hidden = !view_line.hidden;
    tool('numbers').setAttribute('aria-pressed', !view_line.hidden);
    fit();
  });
  press_tool('help-button', () => help.showModal());
  help.addEventListener('close', () => taking && focus());

  // The split page keeps its files for use offline, where workers may run.
  if (document.querySelector('link[rel=manifest]') && 'serviceWorker' in navigator && isSecureContext)
    addEventListener('load', () => navigator.serviceWorker.register('sw.js').catch(() => {}));

  // From the first byte of script on, keys wait here for the program, in
  // order, after those of the link.
  addEventListener('resize', fit);
  addEventListener('hashchange', follow_link);
  watch_ratio();
  listen(true);
  replay();

  return {
    open() {
      if (!context) {
        fit();
        fail('the browser gives this page no 2D canvas');
        return false;
      }
      if (getComputedStyle(canvas).position != 'fixed') {
        fail("its stylesheet did not load, so the picture cannot be placed");
        return false;
      }
      running = taking = true;
      turned = {across: 0, up: 0};
      scan_next = changed = false;
      document.title = 'cutcube';
      for (const button of keypad.querySelectorAll('button')) button.disabled = false;
      canvas.setAttribute('aria-label', 'A wireframe cube with one corner cut away, on black');
      if (matchMedia('(pointer: coarse)').matches) show_keys();
      fit();
      // In a frame the host page keeps the focus until a click or a tap.
      if (window == top) focus();
      return true;
    },
    show(rgba, x0, y0, x1, y1) {
      try {
        const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, screen_width * screen_height * 4);
        context.putImageData(new ImageData(pixels, screen_width, screen_height), 0, 0, x0, y0, x1 - x0, y1 - y0);
      } catch (error) {
        fail(error.message);
        return false;
      }
      describe();
      return true;
    },
    next_code() {
      if (!codes.length) return -1;
      const code = codes.shift();
      take(code);
      return code;
    },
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
      clearTimeout(speaking);
      speaking = null;
      if (failed) return;
      if (restarting) {
        restarting = false;
        context.fillRect(0, 0, screen_width, screen_height);  // as the display's close left it
        queueMicrotask(() => run_again(true));  // once this run's main has returned
        return;
      }
      if (!fresh) write_link_now();
      addEventListener('keydown', ended, true);
      context.fillRect(0, 0, screen_width, screen_height);
      canvas.setAttribute('aria-label', 'The screen, cleared');
      document.title = 'cutcube: ended';
      const focused = document.activeElement == canvas;
      say('The program has ended. ');
      line.lastChild.append(again);
      fit();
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

// One line: a page that may not compile WebAssembly hears why in the
// engine's own words, over several lines.
Module.onAbort = what =>
  Module.page.fail(/WebAssembly|wasm/i.test(String(what)) ? 'this page may not run WebAssembly here' : what);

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
