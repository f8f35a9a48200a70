import {open_page, serve, start_browser, press} from './harness.mjs';
const server = await serve();
const browser = await start_browser();
try {
  const page = await open_page(browser, server.url('cutcube.html'), {ratio: 3, width: 390, height: 844, touch: true, before: () => {
    window.seen = [];
    for (const name of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'touchstart', 'touchend', 'focusin'])
      addEventListener(name, e => seen.push(name + ':' + (e.target.id || e.target.tagName) + ':' + (document.activeElement.id || document.activeElement.tagName) + ':' + e.defaultPrevented), true);
  }});
  console.log(await page.evaluate(() => seen.splice(0)));
  const box = await (await page.$('button[data-key=F1]')).boundingBox();
  await page.touchscreen.tap(box.x + 5, box.y + 5);
  await new Promise(r => setTimeout(r, 300));
  console.log(await page.evaluate(() => [seen, document.activeElement.textContent]));
} finally { await browser.close(); server.close(); }
