// The web build in headless Chromium, per song:
// - speed: the song (to its end, or to where it starts to repeat: its
//   duration) rendered on the page's thread, in the worklet's
//   128-frame quanta through renderPlanar (and in 4096-frame calls of
//   render), and through the worklet itself inside an OfflineAudioContext,
//   each as times real time (goal: 200 or more), the last beside an empty
//   processor's speed there, Chromium's own share;
// - the audio thread's margin: the slowest 128-frame quantum over the
//   song against the quantum's 2.67 ms, and the quanta the player could not
//   fill before the song's end (goal: none);
// - live: REALTIME_SECONDS of the song through the worklet in a real
//   AudioContext at 48000 Hz, with the underruns Chromium counts
//   (AudioContext.playbackStats, where it has them; goal: none).
// Each speed is the best of RUNS runs; the slowest quantum is given for the
// first run (V8 compiles each function of the module at its first call, as
// in a worklet that has just started) and for the other runs.
// The page is served cross-origin isolated, so that performance.now() has
// its finest resolution.
// Usage: node web_bench.mjs SITE_DIR CHROMIUM RUNS REALTIME_SECONDS SONG...
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const [siteDir, executablePath, runsArgument, realtimeArgument, ...songs] = process.argv.slice(2);
const runs = Math.max(1, Number(runsArgument));
const realtimeSeconds = Number(realtimeArgument);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://site').pathname);
  const headers = { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };
  if (path === '/') {
    response.writeHead(200, { ...headers, 'content-type': 'text/html' });
    response.end('<!doctype html><title>web bench</title>');
    return;
  }
  try {
    const body = readFileSync(join(siteDir, normalize(path)));
    response.writeHead(200, { ...headers, 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({
  executablePath,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);

let goalsMet = true;
const QUANTUM_MS = 128 / 48;
try {
  for (const song of songs) {
    const result = await page.evaluate(async ({ moduleBytes, realtimeSeconds, runs }) => {
      const bytes = new Uint8Array(moduleBytes);
      const { createPlayer } = await import('./modplayer.js');
      const { createPlayerNode } = await import('./modplayer-worklet.js');
      const player = await createPlayer();

      // The song's length: to its end, or to where it starts to repeat (a
      // song that jumps back plays on for ever).
      player.open(bytes);
      const songFrames = Math.ceil(player.duration * 48 / 128) * 128;

      // The worklet's own calls, one per quantum, on this thread.
      function quantaRun() {
        player.open(bytes);
        const left = new Float32Array(128), right = new Float32Array(128);
        let quanta = 0, short = 0, slowest = 0, frames = 0;
        const start = performance.now();
        while (frames < songFrames) {
          const before = performance.now();
          const got = player.renderPlanar(left, right);
          slowest = Math.max(slowest, performance.now() - before);
          frames += got;
          quanta++;
          if (got < 128) {
            if (player.title !== '') short++;  // still open: a quantum the player could not fill
            break;
          }
        }
        return { ms: performance.now() - start, frames, quanta, short, slowest };
      }

      function renderRun() {
        player.open(bytes);
        const start = performance.now();
        for (let frames = 0; frames < songFrames && player.render(4096).length === 8192; frames += 4096) { /* the song */ }
        return performance.now() - start;
      }

      // The worklet inside an OfflineAudioContext, the whole song.
      async function offlineRun(frames) {
        const offline = new OfflineAudioContext({ numberOfChannels: 2, length: frames + 128, sampleRate: 48000 });
        const node = await createPlayerNode(offline);
        node.node.connect(offline.destination);
        await node.open(bytes);
        const start = performance.now();
        await offline.startRendering();
        return performance.now() - start;
      }

      // Chromium's own share of an offline worklet: a processor that only fills its output.
      const emptyProcessor = URL.createObjectURL(new Blob([`registerProcessor('empty', class extends AudioWorkletProcessor {
        process(inputs, outputs) { outputs[0][0].fill(0.5); outputs[0][1].fill(0.25); return true; } });`],
      { type: 'text/javascript' }));
      async function emptyRun(frames) {
        const offline = new OfflineAudioContext({ numberOfChannels: 2, length: frames + 128, sampleRate: 48000 });
        await offline.audioWorklet.addModule(emptyProcessor);
        new AudioWorkletNode(offline, 'empty', { numberOfInputs: 0, outputChannelCount: [2] }).connect(offline.destination);
        const start = performance.now();
        await offline.startRendering();
        return performance.now() - start;
      }

      const out = { planarMs: Infinity, renderMs: Infinity, offlineMs: Infinity, emptyMs: Infinity, slowestQuantumMs: 0, slowestFirstMs: 0, shortQuanta: 0 };
      for (let run = 0; run < runs; run++) {
        const quanta = quantaRun();
        out.planarMs = Math.min(out.planarMs, quanta.ms);
        out.frames = quanta.frames;
        out.quanta = quanta.quanta;
        if (run === 0) out.slowestFirstMs = quanta.slowest;  // V8 compiles each function at its first call
        else out.slowestQuantumMs = Math.max(out.slowestQuantumMs, quanta.slowest);
        out.shortQuanta += quanta.short;
        out.renderMs = Math.min(out.renderMs, renderRun());
        out.offlineMs = Math.min(out.offlineMs, await offlineRun(quanta.frames));
        out.emptyMs = Math.min(out.emptyMs, await emptyRun(quanta.frames));
      }
      player.close();

      // Live, in a real AudioContext.
      if (realtimeSeconds > 0) {
        const context = new AudioContext({ sampleRate: 48000 });
        const live = await createPlayerNode(context);
        live.node.connect(context.destination);
        await context.resume();
        const statsBefore = context.playbackStats ? { ...context.playbackStats.toJSON() } : null;
        await live.open(bytes, { loop: true });
        await new Promise((resolve) => setTimeout(resolve, realtimeSeconds * 1000));
        const statsAfter = context.playbackStats ? context.playbackStats.toJSON() : null;
        out.liveRate = context.sampleRate;
        out.live = statsAfter && {
          seconds: statsAfter.totalDuration - statsBefore.totalDuration,
          underrunEvents: statsAfter.underrunEvents - statsBefore.underrunEvents,
          underrunMs: 1000 * (statsAfter.underrunDuration - statsBefore.underrunDuration),
        };
        await context.close();
      }
      return out;
    }, { moduleBytes: [...readFileSync(song)], realtimeSeconds, runs });

    const seconds = result.frames / 48000;
    const planarSpeed = seconds * 1000 / result.planarMs;
    const renderSpeed = seconds * 1000 / result.renderMs;
    const offlineSpeed = seconds * 1000 / result.offlineMs;
    console.log(`${basename(song)}: ${seconds.toFixed(1)} s of song`);
    console.log(`  renderPlanar in 128-frame quanta: ${planarSpeed.toFixed(0)} x real time`);
    console.log(`  render in 4096-frame calls:       ${renderSpeed.toFixed(0)} x real time`);
    console.log(`  the worklet, OfflineAudioContext: ${offlineSpeed.toFixed(0)} x real time ` +
      `(a processor that only fills its output: ${(seconds * 1000 / result.emptyMs).toFixed(0)} x)`);
    console.log(`  slowest of ${result.quanta} quanta: ${result.slowestFirstMs.toFixed(3)} ms in the first run` +
      (runs > 1 ? `, ${result.slowestQuantumMs.toFixed(3)} ms in the ${runs - 1} others` : '') +
      `, of the ${QUANTUM_MS.toFixed(2)} ms a quantum lasts; quanta not filled: ${result.shortQuanta}`);
    if (result.live) {
      console.log(`  live for ${result.live.seconds.toFixed(1)} s at ${result.liveRate} Hz: ${result.live.underrunEvents} ` +
        `underruns (${result.live.underrunMs.toFixed(1)} ms)`);
    } else if (realtimeSeconds > 0) {
      console.log('  live: this Chromium counts no underruns (no AudioContext.playbackStats)');
    }
    // A worklet's start (the first run's compiling) is held by the live run's underrun count.
    const met = Math.min(planarSpeed, offlineSpeed) >= 200 &&
      (runs > 1 ? result.slowestQuantumMs : result.slowestFirstMs) < QUANTUM_MS &&
      result.shortQuanta === 0 && (!result.live || result.live.underrunEvents === 0);
    goalsMet &&= met;
  }
} finally {
  await browser.close();
  server.close();
}
console.log(goalsMet ? 'goals met: 200 x real time or more, no quantum missed'
                     : 'GOALS MISSED: under 200 x real time, or a quantum missed');
process.exit(goalsMet ? 0 : 1);
