// The JavaScript controls and queries on the composed song, against modplay:
// seek, volume, jump, looping and rates render the bytes of the matching
// modplay --raw options; a pause holds the song in silence from the next buffer and
// a resume goes on where it held; title and duration are those of modplay
// --info; position and levels follow the song.
// Usage: node node_controls_test.mjs SITE_DIR MODPLAY SONG
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [siteDir, modplay, song] = process.argv.slice(2);
const { createPlayer } = await import(pathToFileURL(join(siteDir, 'modplayer.js')).href);
const player = await createPlayer();
const bytes = new Uint8Array(readFileSync(song));
const RATE = 48000;
const BUFFER_FRAMES = 1024;
let failures = 0;

function check(ok, message) {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${message}`);
  if (!ok) failures++;
}

function nativeRender(...options) {
  const out = execFileSync(modplay, ['--raw', '-', ...options, song], { maxBuffer: 1 << 30 });
  return new Int16Array(out.buffer, out.byteOffset, out.length / 2);
}

function sameValues(a, b) {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

function renderUpTo(frames) {
  const parts = [];
  let total = 0;
  while (total < frames * 2) {
    const part = player.render(Math.min(9000, frames - total / 2));
    parts.push(part);
    total += part.length;
    if (part.length === 0) break;
  }
  const whole = new Int16Array(total);
  let at = 0;
  for (const part of parts) { whole.set(part, at); at += part.length; }
  return whole;
}

const WHOLE_SONG = 1 << 30;
const cases = [
  { name: 'seek(30000)', modplay: ['--start-time', '30'], set: () => player.seek(30000) },
  { name: 'seek(12345)', modplay: ['--start-time', '12.345'], set: () => player.seek(12345) },
  { name: 'volume = 19', modplay: ['--volume', '19'], set: () => { player.volume = 19; } },
  { name: 'gain = -4.5, stereo = 150', modplay: ['--gain', '-4.5', '--stereo', '150'],
    set: () => { player.gain = -4.5; player.stereo = 150; } },
  { name: 'stereo = 0, interpolation none', modplay: ['--mono', '--interpolation', 'none'],
    set: () => { player.stereo = 0; player.interpolation = 'none'; } },
  { name: 'jump(5)', modplay: ['--start-order', '5'], set: () => player.jump(5) },
  { name: 'repeat = 1', modplay: ['--repeat', '1'], before: () => { player.repeat = 1; } },
  { name: 'loop for 200 s', modplay: ['--loop', '--seconds', '200'], loop: true, frames: 200 * RATE },
  { name: 'seek(12345) at 44100 Hz', modplay: ['--rate', '44100', '--start-time', '12.345'], rate: 44100, set: () => player.seek(12345) },
  { name: 'jump(5) at 22050 Hz', modplay: ['--rate', '22050', '--start-order', '5'], rate: 22050, set: () => player.jump(5) },
];
for (const { name, modplay: options, before = () => {}, set = () => {}, loop = false, rate = RATE, frames = WHOLE_SONG } of cases) {
  before();
  player.open(bytes, { loop, rate });
  set();
  const got = renderUpTo(frames);
  player.repeat = 0;
  player.volume = 25;
  player.gain = 0;
  player.stereo = 100;
  player.interpolation = 'linear';
  check(sameValues(got, nativeRender(...options)), `${name}: as modplay --raw ${options.join(' ')} (${got.length / 2} frames)`);
}

// Paused at a buffer's start for whole buffers: silence, then on from where
// the song held.
{
  const straight = nativeRender();
  player.open(bytes);
  const before = player.render(2 * BUFFER_FRAMES);
  player.pause();
  const held = player.render(5 * BUFFER_FRAMES);
  const levelsHeld = player.levels;
  player.resume();
  const after = renderUpTo(WHOLE_SONG);
  check(held.length === 10 * BUFFER_FRAMES && held.every((value) => value === 0), 'pause: the frames are silence');
  check(levelsHeld.left === 0 && levelsHeld.right === 0, 'pause: the levels fall to 0');
  const joined = new Int16Array(before.length + after.length);
  joined.set(before);
  joined.set(after, before.length);
  check(sameValues(joined, straight), 'resume: the song goes on where it held');
}

// Queries.
{
  const info = execFileSync(modplay, ['--info', song], { encoding: 'utf8' });
  const title = /^title: (.*)$/m.exec(info)[1];
  const [, minutes, seconds] = /^duration: (\d+):([\d.]+)$/m.exec(info);
  player.open(bytes);
  check(player.title.trimEnd() === title.trimEnd() && player.title.length > 0, `title "${player.title.trimEnd()}" as modplay --info`);
  check(player.duration === Math.round((Number(minutes) * 60 + Number(seconds)) * 1000), `duration ${player.duration} ms as modplay --info`);
  renderUpTo(20 * RATE);
  const { order, row } = player.position;
  const { left, right } = player.levels;
  check(order > 0 && row < 256, `position after 20 s: order ${order}, row ${row}`);
  check(left > 0 && right > 0 && left <= 32767 && right <= 32767, `levels while playing: ${left}, ${right}`);
  check(player.elapsed === 20000, `elapsed after 20 s: ${player.elapsed} ms`);
  player.seek(100000);
  player.render(0);
  check(player.elapsed === 100000 && player.position.order > order, `seek(100000): elapsed ${player.elapsed} ms, order ${player.position.order}`);
  // At another rate the song's times are the same milliseconds, its frames
  // that rate's.
  player.open(bytes, { rate: 44100 });
  renderUpTo(20 * 44100);
  check(player.elapsed === 20000 && player.duration === Math.round((Number(minutes) * 60 + Number(seconds)) * 1000) &&
        player.rate === 44100, `at 44100 Hz: elapsed after 20 s of frames ${player.elapsed} ms, duration ${player.duration} ms`);
  let refused = null;
  try { player.open(bytes, { rate: 7999 }); } catch (error) { refused = error.message; }
  check(refused === 'rate outside 8000..192000 Hz', `7999 Hz: "${refused}"`);
  player.volume = 40;
  check(player.volume === 25, 'volume: steps beyond 25 count as 25');
  player.volume = 25;
  player.close();
  check(player.title === '' && player.duration === 0 && player.render(64).length === 0, 'close: nothing is open');
}

process.exit(failures ? 1 : 0);
