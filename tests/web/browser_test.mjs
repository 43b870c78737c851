// The site in headless Chromium, served from a local static server:
// - the AudioWorklet processor, inside an OfflineAudioContext at 48000 Hz,
//   gives modplay --raw's samples exactly (value / 32768), over whole fixtures
//   and the first seconds of the composed song;
// - the page starts with the composed song, shows its title and duration, and
//   plays it through a real AudioContext: time, order and row move, the level
//   meters fill;
// - its keys do what modplay's do; a refused file gives the player's reason
//   and a good file then plays; a song that ends can be played again; a
//   screenshot is kept.
// Usage: node browser_test.mjs SITE_DIR MODPLAY FIXTURE_DIR SONG CHROMIUM SCREENSHOT
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const [siteDir, modplay, fixtureDir, song, executablePath, screenshot] = process.argv.slice(2);
const RATE = 48000;
const QUANTUM = 128;
const SONG_SECONDS = 8;
let failures = 0;

function check(ok, message) {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${message}`);
  if (!ok) failures++;
}

// --- The static server: the site's files and nothing else ----------------------------

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const requested = [];  // every path the browser asked for
const server = createServer((request, response) => {
  let path = decodeURIComponent(new URL(request.url, 'http://site').pathname);
  requested.push(path);
  if (path.endsWith('/')) path += 'index.html';
  try {
    const body = readFileSync(join(siteDir, normalize(path)));
    response.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
const page = await browser.newPage({ viewport: { width: 720, height: 480 } });
const pageErrors = [];
page.on('pageerror', (error) => pageErrors.push(error.message));
// Nothing from anywhere but the local server.
const elsewhere = [];
await page.route('**/*', (route) => {
  if (route.request().url().startsWith(`${origin}/`) || route.request().url().startsWith('data:')) return route.continue();
  elsewhere.push(route.request().url());
  return route.abort();
});

try {
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'paused', null, { timeout: 15000 });

  // --- The worklet, offline, against modplay -------------------------------------------

  // frames rendered by the worklet inside an OfflineAudioContext of `frames`
  // frames, as interleaved 16-bit values, and whether it reported the end.
  async function workletRender(bytes, frames) {
    const result = await page.evaluate(async ({ moduleBytes, frames }) => {
      const { createPlayerNode } = await import('./modplayer-worklet.js');
      const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 48000 });
      const player = await createPlayerNode(context);
      player.node.connect(context.destination);
      let ended = false;
      player.onended = () => { ended = true; };
      await player.open(new Uint8Array(moduleBytes));
      const rendered = await context.startRendering();
      await new Promise((resolve) => setTimeout(resolve, 100));  // the last messages
      const left = rendered.getChannelData(0), right = rendered.getChannelData(1);
      const values = new Int16Array(frames * 2);
      let inexact = 0;
      for (let i = 0; i < frames; i++) {
        const l = left[i] * 32768, r = right[i] * 32768;
        if (!Number.isInteger(l) || !Number.isInteger(r) || l < -32768 || l > 32767 || r < -32768 || r > 32767) inexact++;
        values[2 * i] = l;
        values[2 * i + 1] = r;
      }
      let text = '';
      const bytes = new Uint8Array(values.buffer);
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { base64: btoa(text), inexact, ended };
    }, { moduleBytes: [...bytes], frames });
    const raw = Buffer.from(result.base64, 'base64');
    return { ...result, values: new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2) };
  }

  function nativeRender(path, ...options) {
    const out = execFileSync(modplay, ['--raw', '-', ...options, path], { maxBuffer: 1 << 30 });
    return new Int16Array(out.buffer, out.byteOffset, out.length / 2);
  }

  function firstDifference(a, b) {
    const length = Math.min(a.length, b.length);
    for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
    return a.length === b.length ? -1 : length;
  }

  // Whole fixtures: modplay's frames, then silence to the end of the context.
  const goodDir = join(fixtureDir, 'good');
  for (const name of readdirSync(goodDir).sort()) {
    const path = join(goodDir, name);
    const native = nativeRender(path);
    const frames = (Math.ceil(native.length / 2 / QUANTUM) + 4) * QUANTUM;
    const got = await workletRender(readFileSync(path), frames);
    const differs = firstDifference(got.values.subarray(0, native.length), native);
    const silentAfter = got.values.subarray(native.length).every((value) => value === 0);
    check(got.inexact === 0 && differs === -1 && silentAfter && got.ended,
      `worklet renders ${name} as modplay --raw, ${native.length / 2} frames` +
      (differs >= 0 ? ` (first difference at value ${differs})` : '') +
      (got.inexact ? `, ${got.inexact} frames not n/32768` : '') + (silentAfter ? '' : ', sound after the end') +
      (got.ended ? '' : ', no end reported'));
  }
  {
    const native = nativeRender(song, '--seconds', String(SONG_SECONDS));
    const got = await workletRender(readFileSync(song), SONG_SECONDS * RATE);
    const differs = firstDifference(got.values, native.subarray(0, SONG_SECONDS * RATE * 2));
    check(got.inexact === 0 && differs === -1 && native.length >= SONG_SECONDS * RATE * 2,
      `worklet renders the first ${SONG_SECONDS} s of the song as modplay --raw` +
      (differs >= 0 ? ` (first difference at value ${differs})` : ''));
  }

  // --- The page ---------------------------------------------------------------------

  const text = (id) => page.textContent(`#${id}`);
  const seconds = async () => {
    const [minutes, rest] = (await text('time')).split(':');
    return Number(minutes) * 60 + Number(rest);
  };
  const info = execFileSync(modplay, ['--info', song], { encoding: 'utf8' });
  const title = /^title: (.*)$/m.exec(info)[1].trimEnd();
  const duration = /^duration: (\d+:\d\d\.\d)/m.exec(info)[1];
  check(await text('title') === title, `the page starts with the song "${title}"`);
  check(await text('duration') === duration, `and shows its duration ${duration}`);

  await page.click('#play');
  await page.waitForFunction(() => document.querySelector('#time').textContent >= '0:01.5', null, { timeout: 15000 });
  const playing = { time: await seconds(), order: Number(await text('order')), row: Number(await text('row')) };
  const meters = await page.$$eval('.meter div', (bars) => bars.map((bar) => parseFloat(bar.style.width)));
  check(playing.time >= 1.5 && (playing.order > 0 || playing.row > 0),
    `playing: time ${playing.time} s, order ${playing.order}, row ${playing.row}`);
  check(meters.length === 2 && meters.every((width) => width > 0), `the level meters show ${meters.join('% and ')}%`);
  await page.screenshot({ path: screenshot });
  console.log(`screenshot of the page playing: ${screenshot}`);

  // The keys, each as modplay's: a key and what the page shows after it.
  const keyCases = [
    { key: ']', what: 'ten seconds on', holds: (before, after) => after.time >= before.time + 9.5 },
    { key: '[', what: 'ten seconds back', holds: (before, after) => after.time <= before.time - 9 },
    { key: 'ArrowRight', what: 'the next order', holds: (before, after) => after.order === before.order + 1 },
    { key: 'ArrowLeft', what: 'the previous order', holds: (before, after) => after.order === before.order - 1 },
    { key: '-', what: 'one volume step down', holds: (before, after) => after.volume === before.volume - 1 },
    { key: '+', what: 'one volume step up', holds: (before, after) => after.volume === before.volume + 1 },
    { key: ' ', what: 'pause', holds: (before, after) => after.state === 'paused' && after.button === 'Play' },
    { key: ' ', what: 'play on', holds: (before, after) => after.state === 'playing' && after.button === 'Pause' },
  ];
  const view = async () => ({
    time: await seconds(), order: Number(await text('order')), volume: Number(await page.inputValue('#volume')),
    state: await page.evaluate(() => document.body.dataset.state), button: await text('play'),
  });
  await page.keyboard.press(']');  // away from order 0, so that the previous order exists
  await page.waitForTimeout(300);
  for (const { key, what, holds } of keyCases) {
    const before = await view();
    await page.keyboard.press(key);
    await page.waitForTimeout(300);
    const after = await view();
    check(holds(before, after), `key "${key}": ${what} (${JSON.stringify(before)} then ${JSON.stringify(after)})`);
  }
  {
    await page.keyboard.press(' ');
    await page.waitForTimeout(200);
    const held = await seconds();
    await page.waitForTimeout(500);
    check(await seconds() === held, `paused, the time holds at ${held} s`);
  }

  // A file the player refuses: its reason, and the page goes on to play the next.
  const [badName, reason] = readFileSync(join(fixtureDir, 'reasons.txt'), 'utf8').split('\n')[0].split('\t');
  await page.setInputFiles('#file', join(fixtureDir, 'bad', badName));
  await page.waitForFunction(() => document.body.dataset.state === 'empty', null, { timeout: 5000 });
  const message = await text('message');
  check(message.includes(reason) && message.includes(badName) &&
        await page.evaluate(() => document.querySelector('#message').classList.contains('error')),
    `${badName}: the page says "${message}"`);
  check(await page.isDisabled('#play'), 'with nothing to play the play button is off');
  const good = join(goodDir, 'busy8.xm');
  await page.setInputFiles('#file', good);
  await page.waitForFunction(() => document.body.dataset.state === 'paused', null, { timeout: 5000 });
  await page.click('#play');
  await page.waitForFunction(() => document.querySelector('#time').textContent >= '0:01.0', null, { timeout: 15000 });
  check(await text('title') === 'busy 8' && !(await page.evaluate(() => document.querySelector('#message').classList.contains('error'))),
    `then busy8.xm plays: "${await text('title')}" at ${await text('time')}`);

  // A song that ends: the page says so and Play starts it again. (Opened
  // while paused, it waits for Play; opened while playing, it would play.)
  await page.keyboard.press(' ');
  await page.setInputFiles('#file', join(goodDir, 'tremor.xm'));
  await page.waitForFunction(() => document.body.dataset.state === 'paused', null, { timeout: 5000 });
  await page.click('#play');
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 10000 });
  const endTime = await text('time');
  check(endTime >= '0:01.0' && await text('play') === 'Play', `tremor.xm (1.08 s) ends at ${endTime}, with Play to start it again`);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.body.dataset.state === 'playing', null, { timeout: 5000 });
  check(await seconds() < 0.5, `space plays it again from the start (${await text('time')})`);

  check(pageErrors.length === 0, `no errors on the page${pageErrors.length ? `: ${pageErrors.join('; ')}` : ''}`);
  check(elsewhere.length === 0, `nothing asked from elsewhere${elsewhere.length ? `: ${elsewhere.join(' ')}` : ''}`);
  const site = new Set(readdirSync(siteDir));
  const outside = requested.filter((path) => !site.has(path.slice(1)) && path !== '/');
  check(outside.length === 0, `every request was for a file of the site${outside.length ? `, not ${outside.join(' ')}` : ''}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures ? 1 : 0);
