
// The player's JavaScript interface. The emscripten runtime above is the
// module's glue (createCore); what follows is the part a program uses.

const PLAY_FROM_MEMORY = 1;
const PLAY_NO_LOOP = 8;
const PLAY_END_AT_REPEAT = 32;
const CHUNK_FRAMES = 4096;  // frames rendered per call into the scratch buffer

// The .wasm beside this file, as bytes: read from disk in Node, fetched in a
// browser. The runtime is given the bytes, so it never looks for the file.
async function loadWasmBytes(url) {
  if (typeof process === 'object' && process.versions && process.versions.node && url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return new Uint8Array(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The player's fixed texts are ASCII, titles are bytes: one character each.
function readText(core, address) {
  const bytes = core.HEAPU8;
  let end = address;
  while (bytes[end] !== 0) end++;
  return String.fromCharCode(...bytes.subarray(address, end));
}

class Player {
  #core;
  #scratch;  // CHUNK_FRAMES stereo frames of the module's memory

  constructor(core) {
    this.#core = core;
    this.#scratch = core._malloc(CHUNK_FRAMES * 4);
  }

  // Opens an XM module from its bytes; the player keeps a copy of its own.
  open(bytes, { loop = false } = {}) {
    const core = this.#core;
    const image = core._malloc(Math.max(bytes.length, 1));
    core.HEAPU8.set(bytes, image);
    // Without looping, a jump back ends the song too.
    const flags = PLAY_FROM_MEMORY | (loop ? 0 : PLAY_NO_LOOP | PLAY_END_AT_REPEAT);
    const opened = core._OpenModule(image, bytes.length, flags);
    core._free(image);
    if (!opened) throw new Error(readText(core, core._GetLoadError()));
  }

  // Up to `frames` interleaved stereo frames; fewer only where the song ends.
  render(frames) {
    frames = Math.max(0, Math.trunc(frames));
    const core = this.#core;
    const out = new Int16Array(frames * 2);
    // At least one call, so that render(0) carries out a pending seek.
    let done = 0;
    do {
      const wanted = Math.min(frames - done, CHUNK_FRAMES);
      const got = core._RenderFrames(this.#scratch, wanted);
      out.set(core.HEAP16.subarray(this.#scratch >> 1, (this.#scratch >> 1) + got * 2), done * 2);
      done += got;
      if (got < wanted) return out.slice(0, done * 2);
    } while (done < frames);
    return out;
  }

  // The frames of render() into two channels of float samples (value / 32768),
  // as many as `left` holds; returns how many were rendered, fewer only where
  // the song ends. Allocates nothing: an audio callback's way to pull frames.
  renderPlanar(left, right) {
    const core = this.#core;
    const frames = left.length;
    let done = 0;
    do {
      const wanted = Math.min(frames - done, CHUNK_FRAMES);
      const got = core._RenderFrames(this.#scratch, wanted);
      const samples = core.HEAP16;
      for (let i = 0, at = this.#scratch >> 1; i < got; i++, at += 2) {
        left[done + i] = samples[at] / 32768;
        right[done + i] = samples[at + 1] / 32768;
      }
      done += got;
      if (got < wanted) break;
    } while (done < frames);
    return done;
  }

  // The same frames as render(), each value / 32768.
  renderFloat(frames) {
    const samples = this.render(frames);
    const out = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; i++) out[i] = samples[i] / 32768;
    return out;
  }

  get duration() { return this.#core._GetSongDurationMs() >>> 0; }
  get elapsed() { return this.#core._GetElapsedMs() >>> 0; }
  seek(ms) { this.#core._SeekToMs(ms >>> 0); }
  jump(order) { this.#core._JumpToOrder(order >>> 0); }
  pause() { this.#core._PausePlayback(); }
  resume() { this.#core._ResumePlayback(); }
  get title() { return readText(this.#core, this.#core._GetModuleTitle()); }

  get position() {
    const word = this.#core._GetPosition() >>> 0;
    return { order: word >>> 16, row: word & 0xffff };
  }

  get levels() {
    const word = this.#core._GetLevels() >>> 0;
    return { left: word >>> 16, right: word & 0xffff };
  }

  // The output volume step, 0 (silence) to 25 (unity, the default).
  #volume = 25;
  get volume() { return this.#volume; }
  set volume(step) {
    this.#volume = Math.max(0, Math.min(25, Math.trunc(step)));
    this.#core._SetOutputVolume(this.#volume);
  }

  // Releases the song (the player keeps its memory for the next one).
  close() { this.#core._PlayModule(0, 0, 0); }
}

// The module's bytes may be handed in (wasmBinary), as an AudioWorklet must,
// whose scope cannot fetch; otherwise they are loaded from wasmUrl.
export async function createPlayer({ wasmBinary, wasmUrl = './modplayer.wasm' } = {}) {
  const bytes = wasmBinary ? new Uint8Array(wasmBinary) : await loadWasmBytes(new URL(wasmUrl, import.meta.url));
  const core = await createCore({ wasmBinary: bytes });
  return new Player(core);
}
