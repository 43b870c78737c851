// The site in headless Chromium, served from a local static server:
// - the AudioWorklet processor, inside an OfflineAudioContext at 48000 Hz,
//   gives modplay --raw's samples (its floats x 32768, rounded and clipped as
//   the player does), over whole fixtures and the first seconds of the
//   composed song, keeps the peaks of the song that clips in 16 bits, and so
//   do several nodes at once in one context, a song each, and contexts at
//   other rates (as modplay --rate);
// - the page starts with the composed song, shows its title and duration, and
//   plays it through a real AudioContext: time, order and row move, the level
//   meters fill, the pattern view highlights the row the position names, the
//   instruments are named, and a click on a channel's head mutes it (its
//   meter at zero while the others move);
// - its keys do what modplay's do; refused files are named with the player's
//   reasons while the song plays on; songs added together play one after
//   the other to the end of the list, which can be played again; a dropped
//   folder adds its XM files; on a phone the previous, next and play buttons
//   and the list take taps; a screenshot of each is kept.
// Usage: node browser_test.mjs SITE_DIR MODPLAY FIXTURE_DIR SONG CHROMIUM SCREENSHOT PHONE_SCREENSHOT
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const [siteDir, modplay, fixtureDir, song, executablePath, screenshot, phoneScreenshot] = process.argv.slice(2);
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

  // The frames each of several nodes renders inside one OfflineAudioContext
  // of `frames` frames at `rate`, one song each (a node's two channels on
  // two of the context's), as interleaved 16-bit values by the player's rule
  // (x 32768, rounded half away from zero, the magnitude clipped to 32767),
  // the loudest float, and whether each reported its end.
  async function workletRenders(modules, frames, rate = RATE) {
    const results = await page.evaluate(async ({ modules, frames, rate }) => {
      const { createPlayerNode } = await import('./modplayer-worklet.js');
      const channels = 2 * modules.length;
      const context = new OfflineAudioContext({ numberOfChannels: channels, length: frames, sampleRate: rate });
      context.destination.channelInterpretation = 'discrete';
      const merger = new ChannelMergerNode(context, { numberOfInputs: channels });
      merger.connect(context.destination);
      const players = [];
      for (const [i, moduleBytes] of modules.entries()) {
        const player = await createPlayerNode(context);
        const splitter = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
        player.node.connect(splitter);
        splitter.connect(merger, 0, 2 * i);
        splitter.connect(merger, 1, 2 * i + 1);
        player.ended = false;
        player.onended = () => { player.ended = true; };
        await player.open(new Uint8Array(moduleBytes));
        players.push(player);
      }
      const rendered = await context.startRendering();
      await new Promise((resolve) => setTimeout(resolve, 100));  // the last messages
      const asShort = (value) => Math.sign(value) * Math.min(Math.floor(Math.abs(value) * 32768 + 0.5), 32767);
      return players.map((player, n) => {
        const left = rendered.getChannelData(2 * n), right = rendered.getChannelData(2 * n + 1);
        const values = new Int16Array(frames * 2);
        let loudest = 0;
        for (let i = 0; i < frames; i++) {
          values[2 * i] = asShort(left[i]);
          values[2 * i + 1] = asShort(right[i]);
          loudest = Math.max(loudest, Math.abs(left[i]), Math.abs(right[i]));
        }
        let text = '';
        const bytes = new Uint8Array(values.buffer);
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return { base64: btoa(text), loudest, ended: player.ended };
      });
    }, { modules: modules.map((bytes) => [...bytes]), frames, rate });
    return results.map((result) => {
      const raw = Buffer.from(result.base64, 'base64');
      return { ...result, values: new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2) };
    });
  }
  const workletRender = async (bytes, frames) => (await workletRenders([bytes], frames))[0];

  function nativeRender(path, ...options) {
    const out = execFileSync(modplay, ['--raw', '-', ...options, path], { maxBuffer: 1 << 30 });
    return new Int16Array(out.buffer, out.byteOffset, out.length / 2);
  }

  // The title and duration (as the page shows it) modplay --info gives.
  function info(path) {
    const lines = execFileSync(modplay, ['--info', path], { encoding: 'utf8' });
    return { title: /^title: (.*)$/m.exec(lines)[1].trimEnd(), duration: /^duration: (\d+:\d\d\.\d)/m.exec(lines)[1] };
  }

  function firstDifference(a, b) {
    const length = Math.min(a.length, b.length);
    for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
    return a.length === b.length ? -1 : length;
  }

  // Whole fixtures: modplay's frames, then silence to the end of the context;
  // the song that modplay clips goes on beyond full scale in the worklet.
  const goodDir = join(fixtureDir, 'good');
  for (const name of readdirSync(goodDir).sort()) {
    const path = join(goodDir, name);
    const native = nativeRender(path);
    const frames = (Math.ceil(native.length / 2 / QUANTUM) + 4) * QUANTUM;
    const got = await workletRender(readFileSync(path), frames);
    const differs = firstDifference(got.values.subarray(0, native.length), native);
    const silentAfter = got.values.subarray(native.length).every((value) => value === 0);
    const clips = name === 'clipping.xm';
    const peaksKept = !clips || got.loudest > 1.25;
    check(differs === -1 && silentAfter && got.ended && peaksKept,
      `worklet renders ${name} as modplay --raw, ${native.length / 2} frames` +
      (differs >= 0 ? ` (first difference at value ${differs})` : '') +
      (silentAfter ? '' : ', sound after the end') + (got.ended ? '' : ', no end reported') +
      (clips ? `; where modplay clips its floats reach ${got.loudest.toFixed(3)}` : ''));
  }
  {
    const native = nativeRender(song, '--seconds', String(SONG_SECONDS));
    const got = await workletRender(readFileSync(song), SONG_SECONDS * RATE);
    const differs = firstDifference(got.values, native.subarray(0, SONG_SECONDS * RATE * 2));
    check(differs === -1 && native.length >= SONG_SECONDS * RATE * 2,
      `worklet renders the first ${SONG_SECONDS} s of the song as modplay --raw` +
      (differs >= 0 ? ` (first difference at value ${differs})` : ''));
  }
  // Which of `paths` the nodes' renders (`got`, of `frames` frames each) do
  // not give as modplay --raw with `options` does, silence after its end.
  function unlikeNative(paths, got, frames, ...options) {
    return paths.filter((path, i) => {
      const native = nativeRender(path, '--seconds', String(Math.ceil(frames / RATE) + 1), ...options);
      const padded = new Int16Array(frames * 2);
      padded.set(native.subarray(0, frames * 2));
      return firstDifference(got[i].values, padded) >= 0;
    }).map((path) => path.split('/').pop());
  }

  // Nodes at once in one context (one worklet scope, one module), a song
  // each: each renders its own as modplay --raw, the one that ends alone.
  {
    const paths = [song, join(goodDir, 'busy8.xm'), join(goodDir, 'tremor.xm')];
    const frames = 4 * RATE;
    const got = await workletRenders(paths.map((path) => readFileSync(path)), frames);
    const wrong = unlikeNative(paths, got, frames);
    const ended = got.map(({ ended }) => ended);
    check(wrong.length === 0 && ended.join() === 'false,false,true',
      `${paths.length} nodes in one context each render their song as modplay --raw, tremor.xm alone ends` +
      (wrong.length ? ` (not ${wrong.join(', ')})` : '') + ` (ended: ${ended.join(', ')})`);
  }
  // The worklet renders at its context's rate, as modplay --rate.
  for (const rate of [44100, 22050]) {
    const paths = [song, join(goodDir, 'vibrato-sine.xm')];
    const frames = 3 * rate;
    const wrong = unlikeNative(paths, await workletRenders(paths.map((path) => readFileSync(path)), frames, rate), frames,
      '--rate', String(rate));
    check(wrong.length === 0, `in a context at ${rate} Hz the worklet renders as modplay --rate ${rate} --raw` +
      (wrong.length ? ` (not ${wrong.join(', ')})` : ''));
  }

  // --- The page ---------------------------------------------------------------------

  const text = (id) => page.textContent(`#${id}`);
  const seconds = async () => {
    const [minutes, rest] = (await text('time')).split(':');
    return Number(minutes) * 60 + Number(rest);
  };
  const playlist = () => page.$$eval('#playlist li', (entries) => entries.map((entry) => ({
    song: entry.querySelector('.song').textContent, file: entry.querySelector('.file').textContent,
    duration: entry.querySelector('.duration').textContent, current: entry.hasAttribute('aria-current'),
  })));
  const { title, duration } = info(song);
  check(await text('title') === title, `the page starts with the song "${title}"`);
  check(await text('duration') === duration, `and shows its duration ${duration}`);
  const startList = await playlist();
  check(startList.length === 1 && startList[0].song === title && startList[0].file === 'song.xm' &&
        startList[0].duration === duration && startList[0].current,
    `its list holds it, marked: ${JSON.stringify(startList)}`);

  await page.click('#play');
  await page.waitForFunction(() => document.querySelector('#time').textContent >= '0:01.5', null, { timeout: 15000 });
  const playing = { time: await seconds(), order: Number(await text('order')), row: Number(await text('row')) };
  const meters = await page.$$eval('.meter div', (bars) => bars.map((bar) => parseFloat(bar.style.width)));
  check(playing.time >= 1.5 && (playing.order > 0 || playing.row > 0),
    `playing: time ${playing.time} s, order ${playing.order}, row ${playing.row}`);
  check(meters.length === 2 && meters.every((width) => width > 0), `the level meters show ${meters.join('% and ')}%`);
  await page.screenshot({ path: screenshot });
  console.log(`screenshot of the page playing: ${screenshot}`);

  // The pattern view follows the song: the row highlighted is the one the
  // position names, each time it is looked at; the names are the song's.
  const followed = [];
  for (let look = 0; look < 8; look++) {
    followed.push(await page.evaluate(() => {
      const now = document.querySelector('#pattern tr.now');
      return { shown: `${now?.dataset.order}:${now?.dataset.row}`,
        position: `${document.querySelector('#order').textContent}:${document.querySelector('#row').textContent}` };
    }));
    await page.waitForTimeout(90);
  }
  const rowsSeen = new Set(followed.map(({ shown }) => shown));
  check(followed.every(({ shown, position }) => shown === position) && rowsSeen.size > 2,
    `the pattern view highlights the row of the position: ${[...rowsSeen].join(' ')}`);
  const names = await page.$$eval('#names li', (entries) => entries.map((entry) => entry.textContent.split('\n')[0]));
  check(names.length === 6 && names[1] === '02 drums', `the instruments are named: ${names.join(', ')}`);

  // A click on a sounding channel's head mutes it: its meter falls to zero
  // and stays there while the others move; a second click lets it sound.
  const lanes = () => page.$$eval('#pattern .lane div', (bars) => bars.map((bar) => parseFloat(bar.style.width) || 0));
  const sounding = (await lanes()).findIndex((width) => width > 0);
  await page.click(`#pattern th:nth-child(${sounding + 1}) button`);
  await page.waitForTimeout(200);
  const mutedLooks = [];
  for (let look = 0; look < 8; look++) {
    mutedLooks.push(await lanes());
    await page.waitForTimeout(60);
  }
  const others = mutedLooks.map((widths) => widths.filter((_, c) => c !== sounding).join());
  check(mutedLooks.every((widths) => widths[sounding] === 0) && new Set(others).size > 1 &&
        mutedLooks.every((widths) => widths.some((width, c) => c !== sounding && width > 0)),
    `channel ${sounding + 1} muted: its meter stays at 0 while the others move`);
  await page.click(`#pattern th:nth-child(${sounding + 1}) button`);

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

  // Files the player refuses, opened while a song plays: each named with its
  // reason, and the song plays on as it was.
  const refusals = readFileSync(join(fixtureDir, 'reasons.txt'), 'utf8').trim().split('\n').map((line) => line.split('\t'));
  await page.keyboard.press(' ');
  await page.waitForTimeout(300);
  const before = { title: await text('title'), time: await seconds(), state: await page.evaluate(() => document.body.dataset.state) };
  await page.setInputFiles('#file', refusals.map(([name]) => join(fixtureDir, 'bad', name)));
  await page.waitForFunction(() => document.querySelector('#message').classList.contains('error'), null, { timeout: 5000 });
  const message = await text('message');
  const unnamed = refusals.filter(([name, reason]) => !message.includes(`${name}: ${reason}`)).map(([name]) => name);
  check(unnamed.length === 0, `the refused files are each named with the player's reason: "${message}"` +
    (unnamed.length ? ` (not ${unnamed.join(', ')})` : ''));
  await page.waitForTimeout(300);
  const after = { title: await text('title'), time: await seconds(), state: await page.evaluate(() => document.body.dataset.state) };
  check(before.state === 'playing' && after.state === 'playing' && after.title === before.title && after.time > before.time &&
        (await playlist()).length === 1,
    `and the song plays on as it was (${JSON.stringify(before)} then ${JSON.stringify(after)}), the list unchanged`);

  // Songs added together while one plays: the first of them plays, and each
  // that ends is followed by the next; the last one ends the list, and Play
  // starts it again. The page's changes are recorded as they come, since the
  // shortest song lasts 0.42 s.
  const short = ['tremor.xm', 'panning-law.xm', 'vibrato-sine.xm'];
  await page.evaluate(() => {
    window.heard = [];
    const note = () => {
      const current = [...document.querySelectorAll('#playlist li')].findIndex((entry) => entry.hasAttribute('aria-current'));
      const seen = `${current} ${document.body.dataset.state}`;
      if (window.heard.at(-1) !== seen) window.heard.push(seen);
    };
    new MutationObserver(note).observe(document.body, { attributes: true, subtree: true, attributeFilter: ['aria-current', 'data-state'] });
  });
  await page.setInputFiles('#file', short.map((name) => join(goodDir, name)));
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 15000 });
  const heard = await page.evaluate(() => window.heard);
  const listed = await playlist();
  const played = short.map((name, i) => heard.includes(`${i + 1} playing`));
  check(listed.map(({ file }) => file).join() === ['song.xm', ...short].join() &&
        played.every(Boolean) && heard.at(-1) === '3 ended' &&
        heard.filter((seen) => seen.endsWith('playing')).map((seen) => seen.split(' ')[0]).join() === '1,2,3',
    `added ${short.join(', ')}: each played after the one before, the list ended on the last (${heard.join(', ')})`);
  check(listed.every((entry, i) => entry.current === (i === 3)) && await text('title') === 'ft2 behaviour' &&
        await seconds() >= 0.8 && await text('play') === 'Play',
    `the last song is marked, played to ${await text('time')}, with Play to start it again`);
  check(JSON.stringify(listed.slice(1).map(({ song, duration }) => [song, duration])) ===
        JSON.stringify(short.map((name) => [info(join(goodDir, name)).title, info(join(goodDir, name)).duration])),
    `the list shows each song's title and duration: ${listed.map(({ song, duration }) => `${song} ${duration}`).join(', ')}`);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.body.dataset.state === 'playing', null, { timeout: 5000 });
  check(await seconds() < 0.5 && (await playlist())[3].current, `space plays it again from the start (${await text('time')})`);

  // A folder dropped on the page, as the desktop drops one (a path, read by
  // the browser itself): its XM and MOD files and its subfolders' in the order of
  // their paths, numbers as numbers; other files left out; a refused one named.
  {
    const folder = join(mkdtempSync(join(tmpdir(), 'modplayer-drop-')), 'album');
    const contents = [['02 tremor.xm', join(goodDir, 'tremor.xm')], ['10 panning.xm', join(goodDir, 'panning-law.xm')],
      ['03 swap.MOD', join(goodDir, 'mod-sample-swap.mod')],
      ['disc 2/01 vibrato.XM', join(goodDir, 'vibrato-sine.xm')], ['broken.xm', join(fixtureDir, 'bad', refusals[0][0])],
      ['notes.txt', join(goodDir, 'tremor.xm')]];
    for (const [name, from] of contents) {
      mkdirSync(dirname(join(folder, name)), { recursive: true });
      copyFileSync(from, join(folder, name));
    }
    const cdp = await page.context().newCDPSession(page);
    const data = { items: [], files: [folder], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
    await page.waitForFunction(() => document.querySelectorAll('#playlist li').length > 4, null, { timeout: 5000 });
    const added = (await playlist()).slice(4).map(({ file }) => file);
    check(added.join() === '02 tremor.xm,03 swap.MOD,10 panning.xm,01 vibrato.XM' && (await text('message')).includes(`broken.xm: ${refusals[0][1]}`),
      `a dropped folder adds ${added.join(', ')} and names broken.xm`);
    rmSync(dirname(folder), { recursive: true });
  }

  // On a phone: the previous and next buttons, Play and the list are a
  // finger's size (44 CSS pixels) and fit the screen; each tap does its part.
  {
    const phone = await browser.newContext({ viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const tablet = await phone.newPage();
    tablet.on('pageerror', (error) => pageErrors.push(error.message));
    await tablet.goto(`${origin}/`);
    await tablet.waitForFunction(() => document.body.dataset.state === 'paused', null, { timeout: 15000 });
    const long = ['busy8.xm', 'busy6-amiga.xm', 'jumps-back.xm'];
    await tablet.setInputFiles('#file', long.map((name) => join(goodDir, name)));
    await tablet.waitForFunction(() => document.querySelectorAll('#playlist li').length === 4, null, { timeout: 5000 });
    const boxes = await tablet.$$eval('#previous, #play, #next, #playlist button', (targets) =>
      targets.map((target) => target.getBoundingClientRect().toJSON()));
    const fits = await tablet.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth);
    check(boxes.length === 7 && boxes.every((box) => box.width >= 44 && box.height >= 44 && box.left >= 0 && box.right <= 360) && fits,
      `on a 360-pixel phone the buttons are 44 pixels or more and fit (${boxes.slice(0, 3).map((box) => `${box.width}x${box.height}`).join(', ')})`);
    const titles = ['Fogbound Cube', 'busy 8', 'busy 6', 'busy 4'].map((title, i) => (i ? title : info(song).title));
    await tablet.tap('#play');
    const taps = [['#next', 2], ['#next', 3], ['#next', 0], ['#previous', 3], ['#playlist li:nth-child(2) button', 1]];
    for (const [target, expected] of taps) {
      await tablet.tap(target);
      const plays = await tablet.waitForFunction(({ index, title }) =>
        document.querySelector(`#playlist li:nth-child(${index + 1})`).hasAttribute('aria-current') &&
        document.querySelector('#title').textContent === title && document.body.dataset.state === 'playing' &&
        document.querySelector('#time').textContent >= '0:00.2', { index: expected, title: titles[expected] }, { timeout: 5000 })
        .then(() => true, () => false);
      check(plays, `tap ${target}: song ${expected + 1}, "${titles[expected]}", plays` +
        (plays ? '' : ` (shows "${await tablet.textContent('#title')}" at ${await tablet.textContent('#time')})`));
    }
    await tablet.screenshot({ path: phoneScreenshot, fullPage: true });
    console.log(`screenshot of the page on a phone, with its list: ${phoneScreenshot}`);
    await phone.close();
  }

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
