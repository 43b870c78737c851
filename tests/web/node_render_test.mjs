// The wasm module in Node against modplay: every playing fixture rendered
// through player.render() in calls of uneven sizes gives modplay --raw's
// bytes, and so at 44100 and 22050 Hz; renderFloat() and renderPlanar() give
// those values once x 32768 and rounded as the player does, and keep the
// peaks of a song that clips in 16 bits; players at once each render their
// own song, and every refused file throws an Error whose message is the
// native player's reason.
// Usage: node node_render_test.mjs SITE_DIR MODPLAY FIXTURE_DIR SONG...
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [siteDir, modplay, fixtureDir, ...songs] = process.argv.slice(2);
const { createPlayer } = await import(pathToFileURL(join(siteDir, 'modplayer.js')).href);
const player = await createPlayer();
let failures = 0;

function fail(message) {
  console.log(`FAIL: ${message}`);
  failures++;
}

function nativeRender(path, ...options) {
  const bytes = execFileSync(modplay, ['--raw', '-', ...options, path], { maxBuffer: 1 << 30 });
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

// Call sizes that cross the player's 1024-frame buffers at every phase.
const CALL_FRAMES = [1, 777, 1024, 4096, 5000, 3];

// To the song's end, or a second past `limit` values: a song that fails to
// end is reported, not waited for. `afterOpen` may steer the song first.
function renderWhole(bytes, render, limit, rate = 48000, afterOpen = () => {}) {
  player.open(bytes, { rate });
  afterOpen();
  const parts = [];
  let total = 0;
  for (let call = 0; ; call++) {
    const frames = CALL_FRAMES[call % CALL_FRAMES.length];
    const part = render(frames);
    parts.push(part);
    total += part.length;
    if (part.length < frames * 2 || total > limit + 2 * rate) break;
  }
  const whole = new parts[0].constructor(total);
  let at = 0;
  for (const part of parts) { whole.set(part, at); at += part.length; }
  return whole;
}

function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

const goodDir = join(fixtureDir, 'good');
const playing = [...songs, ...readdirSync(goodDir).sort().map((name) => join(goodDir, name))];
for (const path of playing) {
  const expected = nativeRender(path);
  const bytes = new Uint8Array(readFileSync(path));
  const got = renderWhole(bytes, (frames) => player.render(frames), expected.length);
  const at = firstDifference(got, expected);
  if (expected.length === 0) fail(`${path}: modplay rendered nothing`);
  else if (at >= 0) fail(`${path}: ${got.length} values against modplay's ${expected.length}, first difference at value ${at}`);
  else console.log(`ok: ${path}: ${got.length / 2} frames as modplay --raw`);
}

// The MODs' durations as modplay --info gives them, and a seek into each as
// modplay --start-time.
for (const path of playing.filter((name) => name.endsWith('.mod'))) {
  const info = execFileSync(modplay, ['--info', path], { encoding: 'utf8' });
  const [, minutes, seconds] = /^duration: (\d+):([\d.]+)$/m.exec(info);
  const duration = Math.round((Number(minutes) * 60 + Number(seconds)) * 1000);
  const expected = nativeRender(path, '--start-time', '0.5');
  const bytes = new Uint8Array(readFileSync(path));
  player.open(bytes);
  const opened = player.duration;
  const got = renderWhole(bytes, (frames) => player.render(frames), expected.length, 48000, () => player.seek(500));
  if (opened !== duration) fail(`${path}: duration ${opened} ms, modplay --info ${duration} ms`);
  else if (firstDifference(got, expected) >= 0) fail(`${path}: seek(500) differs from modplay --start-time 0.5 --raw`);
  else console.log(`ok: ${path}: duration ${opened} ms, and seek(500) as modplay --start-time 0.5`);
}

// Other rates: each fixture as modplay --rate N --raw.
for (const rate of [44100, 22050]) {
  const wrong = playing.slice(1).filter((path) => {
    const expected = nativeRender(path, '--rate', String(rate));
    return firstDifference(renderWhole(new Uint8Array(readFileSync(path)), (frames) => player.render(frames), expected.length, rate), expected) >= 0;
  });
  if (wrong.length) fail(`at ${rate} Hz ${wrong.join(', ')} differ from modplay --rate ${rate} --raw`);
  else console.log(`ok: at ${rate} Hz the ${playing.length - 1} fixtures render as modplay --rate ${rate} --raw`);
}

// The 16-bit value of a float sample by the player's own rule: x 32768,
// rounded half away from zero, the magnitude clipped to 32767.
function asShort(value) {
  const magnitude = Math.min(Math.floor(Math.abs(value) * 32768 + 0.5), 32767);
  return value < 0 ? -magnitude : magnitude;
}

// The float streams, interleaved and planar, of the composed song and of the
// song that clips: each float gives modplay's 16-bit value by that rule, and
// where modplay clips the floats keep the peaks.
for (const path of [playing[0], join(goodDir, 'clipping.xm')]) {
  const expected = nativeRender(path);
  const bytes = new Uint8Array(readFileSync(path));
  const floats = renderWhole(bytes, (frames) => player.renderFloat(frames), expected.length);
  const planar = renderWhole(bytes, (frames) => {
    const left = new Float32Array(frames), right = new Float32Array(frames);
    const got = player.renderPlanar(left, right);
    return Float32Array.from({ length: 2 * got }, (_, i) => (i % 2 ? right : left)[i >> 1]);
  }, expected.length);
  const unlike = (got) => (got.length !== expected.length ? 0 : expected.findIndex((value, i) => asShort(got[i]) !== value));
  const clipped = expected.filter((value) => Math.abs(value) === 32767).length;
  const loudest = floats.reduce((most, value) => Math.max(most, Math.abs(value)), 0);
  if (unlike(floats) >= 0 || unlike(planar) >= 0) {
    fail(`${path}: renderFloat / renderPlanar x 32768 differ from modplay at value ${unlike(floats)} / ${unlike(planar)}` +
      ` (${floats.length} and ${planar.length} values, ${expected.length} expected)`);
  } else {
    console.log(`ok: ${path}: renderFloat and renderPlanar x 32768, rounded and clipped, give modplay --raw's values`);
  }
  if (path.endsWith('clipping.xm')) {
    if (clipped < expected.length / 4 || loudest <= 1.25) fail(`${path}: ${clipped} values clipped in 16 bits, the loudest float ${loudest}`);
    else console.log(`ok: ${path}: ${clipped} of its ${expected.length} 16-bit values clip, its floats reach ${loudest.toFixed(3)}`);
  }
}

const reasons = readFileSync(join(fixtureDir, 'reasons.txt'), 'utf8').trim().split('\n').map((line) => line.split('\t'));

// Players at once, one per song, all in the one module: rendered in turns
// of uneven sizes, each gives its song's bytes as if alone. Meanwhile another
// player refuses a file and one more is disposed of; neither touches the rest.
{
  const expected = playing.map((path) => nativeRender(path));
  const players = await Promise.all(playing.map(() => createPlayer()));
  players.forEach((each, i) => each.open(new Uint8Array(readFileSync(playing[i]))));
  const [refusing, disposed] = [await createPlayer(), await createPlayer()];
  disposed.open(new Uint8Array(readFileSync(playing[0])));
  const parts = playing.map(() => []);
  const totals = playing.map(() => 0);
  const ended = playing.map(() => false);
  let refusal = null, afterDispose = null;
  for (let turn = 0; !ended.every(Boolean); turn++) {
    players.forEach((each, i) => {
      if (ended[i]) return;
      const frames = CALL_FRAMES[(turn + i) % CALL_FRAMES.length];
      const part = each.render(frames);
      parts[i].push(part);
      totals[i] += part.length;
      ended[i] = part.length < frames * 2 || totals[i] > expected[i].length;  // one that fails to end is reported
    });
    if (turn < 20) disposed.render(CALL_FRAMES[turn % CALL_FRAMES.length]);
    if (turn === 10) {
      try { refusing.open(new Uint8Array(readFileSync(join(fixtureDir, 'bad', reasons[0][0])))); } catch (error) { refusal = error.message; }
    }
    if (turn === 20) {
      disposed.dispose();
      try { disposed.render(16); } catch (error) { afterDispose = error.message; }
    }
  }
  const wrong = playing.filter((path, i) => {
    const whole = new Int16Array(totals[i]);
    parts[i].reduce((at, part) => (whole.set(part, at), at + part.length), 0);
    return firstDifference(whole, expected[i]) >= 0;
  });
  if (wrong.length) fail(`players at once: ${wrong.join(', ')} differ from modplay --raw`);
  else console.log(`ok: ${players.length} players at once, in turns, each render as modplay --raw`);
  if (refusal !== reasons[0][1]) fail(`a player beside them refused ${reasons[0][0]} with "${refusal}", not "${reasons[0][1]}"`);
  if (!/disposed/.test(afterDispose ?? '')) fail(`a disposed player rendered on (${afterDispose})`);
  else console.log(`ok: beside them one refused ${reasons[0][0]} ("${refusal}") and one was disposed of ("${afterDispose}")`);
  players.forEach((each) => each.dispose());
}
for (const [name, reason] of reasons) {
  let message = null;
  try {
    player.open(new Uint8Array(readFileSync(join(fixtureDir, 'bad', name))));
  } catch (error) {
    message = error instanceof Error ? error.message : `a thrown ${typeof error}`;
  }
  if (message !== reason) fail(`${name}: ${message === null ? 'opened' : `"${message}"`}, the player says "${reason}"`);
  else console.log(`ok: ${name}: Error "${message}"`);
}
// A refused file leaves nothing open: the next render gives no frames.
if (player.render(16).length !== 0) fail('a render after a refused file gave frames');

process.exit(failures ? 1 : 0);
