
// The player's JavaScript interface. The emscripten runtime above is the
// module's glue (createCore); what follows is the part a program uses.

// PLAY_FROM_MEMORY, PLAY_NO_LOOP, PLAY_END_AT_REPEAT, PLAY_FLOAT and OUTPUT_VOLUME_UNITY
// come before this part, from player.h.
const CHUNK_FRAMES = 4096;  // frames rendered per call into the scratch buffer
const DEFAULT_RATE = 48000;  // frames a second, as modplay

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

export { OUTPUT_VOLUME_UNITY };

// A volume step as the player takes it: whole, 0 to OUTPUT_VOLUME_UNITY.
export function clampVolume(step) {
  return Math.max(0, Math.min(OUTPUT_VOLUME_UNITY, Math.trunc(step)));
}

// The rendering choices as the player takes them: gain in tenths of a dB,
// -96 to 12; stereo separation in whole percent, 0 to 200; 'none' or 'linear'.
export function clampGain(db) { return Math.min(12, Math.max(-96, Math.round(Number(db) * 10) / 10 || 0)); }
export function clampStereo(percent) { return Math.min(200, Math.max(0, Math.round(Number(percent)) || 0)); }
export function interpolationMode(mode) { return mode === 'none' ? 'none' : 'linear'; }
// Passes played again after the first: a whole number, -1 for ever.
export function clampRepeat(count) { return Math.max(-1, Math.min(1000000, Math.trunc(Number(count)) || 0)); }

// The player's state, one instance per Player, in the module's memory; the
// module itself (its code, its memory) is one per JavaScript realm, made by
// the first createPlayer() and shared by the players after it.
class Player {
  #core;
  #instance;  // the instance's memory, also its handle (modplayer_init gives it back)
  #scratch;   // CHUNK_FRAMES stereo frames of floats in the module's memory
  #rate = DEFAULT_RATE;

  constructor(core) {
    const size = core._modplayer_size();
    const memory = core._malloc(size);
    const instance = memory && core._modplayer_init(memory, size);
    const scratch = instance && core._malloc(CHUNK_FRAMES * 8);
    if (!scratch) {
      core._free(memory);
      throw new Error('no memory for another player');
    }
    this.#core = core;
    this.#instance = instance;
    this.#scratch = scratch;
  }

  // The instance, for a call; a player disposed of throws instead of
  // handing the module a freed record.
  get #live() {
    if (!this.#instance) throw new Error('the player has been disposed of');
    return this.#instance;
  }

  // Opens a module (XM or MOD) from its bytes, to be rendered at `rate` frames a
  // second; the player keeps a copy of its own.
  open(bytes, { loop = false, rate = DEFAULT_RATE } = {}) {
    const core = this.#core, instance = this.#live;
    const image = core._malloc(Math.max(bytes.length, 1));
    if (!image) throw new Error('out of memory');
    core.HEAPU8.set(bytes, image);
    // Without looping, a jump back ends the song too. The float copy of the
    // mix is kept for renderFloat() and renderPlanar().
    const flags = PLAY_FROM_MEMORY | PLAY_FLOAT | (loop ? 0 : PLAY_NO_LOOP | PLAY_END_AT_REPEAT);
    const opened = core._modplayer_open(instance, image, bytes.length, flags, rate >>> 0);
    core._free(image);
    if (!opened) throw new Error(readText(core, core._modplayer_load_error(instance)));
    this.#rate = rate >>> 0;
  }

  // The frame rate of the song last opened.
  get rate() { return this.#rate; }

  // Up to `frames` interleaved stereo frames; fewer only where the song ends.
  render(frames) { return this.#interleaved(frames, Int16Array, '_modplayer_render', 'HEAP16'); }

  // The same frames as floats: the player's mix before the 16-bit rounding
  // and clipping, 1.0 for 32768 of render()'s values, so that a loud song's
  // peaks go beyond 1.0 where render() clips them.
  renderFloat(frames) { return this.#interleaved(frames, Float32Array, '_modplayer_render_float', 'HEAPF32'); }

  // render() or renderFloat(): the module's call `render` into the scratch
  // buffer, its values read from the heap view of `Type`.
  #interleaved(frames, Type, render, heap) {
    frames = Math.max(0, Math.trunc(frames));
    const core = this.#core, at = this.#scratch / Type.BYTES_PER_ELEMENT;
    const out = new Type(frames * 2);
    // At least one call, so that render(0) carries out a pending seek.
    let done = 0;
    do {
      const wanted = Math.min(frames - done, CHUNK_FRAMES);
      const got = core[render](this.#live, this.#scratch, wanted);
      out.set(core[heap].subarray(at, at + got * 2), done * 2);
      done += got;
      if (got < wanted) return out.slice(0, done * 2);
    } while (done < frames);
    return out;
  }

  // The frames of renderFloat() into two channels, as many as `left` holds;
  // returns how many were rendered, fewer only where the song ends.
  // Allocates nothing: an audio callback's way to pull frames.
  renderPlanar(left, right) {
    const core = this.#core, frames = left.length;
    const leftAt = this.#scratch, rightAt = leftAt + CHUNK_FRAMES * 4;
    let done = 0;
    do {
      const wanted = Math.min(frames - done, CHUNK_FRAMES);
      const got = core._modplayer_render_planar(this.#live, leftAt, rightAt, wanted);
      left.set(core.HEAPF32.subarray(leftAt >> 2, (leftAt >> 2) + got), done);
      right.set(core.HEAPF32.subarray(rightAt >> 2, (rightAt >> 2) + got), done);
      done += got;
      if (got < wanted) break;
    } while (done < frames);
    return done;
  }

  get duration() { return this.#core._modplayer_duration_ms(this.#live) >>> 0; }
  get elapsed() { return this.#core._modplayer_elapsed_ms(this.#live) >>> 0; }
  seek(ms) { this.#core._modplayer_seek(this.#live, ms >>> 0); }
  jump(order) { this.#core._modplayer_jump(this.#live, order >>> 0); }
  pause() { this.#core._modplayer_pause(this.#live); }
  resume() { this.#core._modplayer_resume(this.#live); }
  get title() { return readText(this.#core, this.#core._modplayer_title(this.#live)); }

  get position() {
    const word = this.#core._modplayer_position(this.#live) >>> 0;
    return { order: word >>> 16, row: word & 0xffff };
  }

  get levels() {
    const word = this.#core._modplayer_levels(this.#live) >>> 0;
    return { left: word >>> 16, right: word & 0xffff };
  }

  // The output volume step, 0 (silence) to OUTPUT_VOLUME_UNITY (25, the default).
  #volume = OUTPUT_VOLUME_UNITY;
  get volume() { return this.#volume; }
  set volume(step) {
    this.#volume = clampVolume(step);
    this.#core._modplayer_set_volume(this.#live, this.#volume);
  }

  // The rendering choices, as modplay's --gain, --stereo and --interpolation:
  // gain in dB on the mix before the clip (-96 mutes, up to 12, in tenths),
  // stereo separation in percent (0 mono, 100 the default, 200 wider) and
  // 'linear' (the default) or 'none', the nearest sample value.
  #gain = 0;
  get gain() { return this.#gain; }
  set gain(db) {
    this.#gain = clampGain(db);
    this.#core._modplayer_set_gain(this.#live, Math.round(this.#gain * 10));
  }
  #stereo = 100;
  get stereo() { return this.#stereo; }
  set stereo(percent) {
    this.#stereo = clampStereo(percent);
    this.#core._modplayer_set_stereo(this.#live, this.#stereo);
  }
  #interpolation = 'linear';
  get interpolation() { return this.#interpolation; }
  set interpolation(mode) {
    this.#interpolation = interpolationMode(mode);
    this.#core._modplayer_set_interpolation(this.#live, this.#interpolation === 'none' ? 1 : 0);
  }
  // As modplay's --repeat: a song opened without looping plays this many more
  // times before it ends (-1 for ever); taken when the next song is opened.
  #repeat = 0;
  get repeat() { return this.#repeat; }
  set repeat(count) {
    this.#repeat = clampRepeat(count);
    this.#core._modplayer_set_repeat(this.#live, this.#repeat);
  }

  // What the open song holds, as its file stores it: the channel count, the
  // order list, each pattern's cells (five bytes a cell, note, instrument,
  // volume column, effect and parameter, row after row, channel 0 first) and
  // the instruments' and samples' names (one character a byte).
  describe() {
    const core = this.#core, instance = this.#live, at = this.#scratch;
    const words = () => new Uint32Array(core.HEAPU8.buffer, at, 16);
    core._modplayer_module_info(instance, at);
    const [channels, songLength, , patterns, instruments] = words().subarray(5, 10);
    const name = (length) => String.fromCharCode(...core.HEAPU8.subarray(at, at + length));
    const cells = [];
    for (let p = 0; p < patterns; p++) {
      const rows = core._modplayer_pattern_rows(instance, p);
      const grid = new Uint8Array(rows * channels * 5);
      for (let r = 0, i = 0; r < rows; r++) {
        for (let c = 0; c < channels; c++, i += 5) {
          core._modplayer_pattern_cell(instance, p, r, c, at);
          grid.set(core.HEAPU8.subarray(at, at + 5), i);
        }
      }
      cells.push(grid);
    }
    const named = [];
    for (let i = 0; i < instruments; i++) {
      const samples = [];
      for (let s = 0; s < core._modplayer_sample_count(instance, i); s++) {
        samples.push(name(core._modplayer_sample_name(instance, i, s, at)));
      }
      named.push({ name: name(core._modplayer_instrument_name(instance, i, at)), samples });
    }
    const orders = Array.from({ length: songLength }, (_, p) => core._modplayer_order(instance, p));
    return { channels, orders, patterns: cells, instruments: named };
  }

  // Each channel as heard (the buffer of position): { note, instrument,
  // volume, level, muted }, note 0 when silent.
  get channels() {
    const core = this.#core, instance = this.#live, at = this.#scratch;
    core._modplayer_module_info(instance, at);
    const count = new Uint32Array(core.HEAPU8.buffer, at, 6)[5];
    const states = [];
    for (let c = 0; c < count; c++) {
      core._modplayer_channel_state(instance, c, at);
      const bytes = core.HEAPU8, level = new Uint32Array(bytes.buffer, at, 3)[2];
      states.push({ note: bytes[at], instrument: bytes[at + 1], volume: bytes[at + 2], level,
        muted: core._modplayer_channel_muted(instance, c) !== 0 });
    }
    return states;
  }

  // Silences a channel from the next buffer on (it plays on unheard), or
  // lets it be heard again.
  mute(channel, muted = true) { this.#core._modplayer_mute_channel(this.#live, channel >>> 0, muted ? 1 : 0); }

  // Releases the song (the player keeps its memory for the next one).
  close() { this.#core._modplayer_play(this.#live, 0, 0, 0); }

  // Releases the song and the player's memory; the player is not used again.
  dispose() {
    if (!this.#instance) return;
    this.close();
    this.#core._free(this.#scratch);
    this.#core._free(this.#instance);
    this.#instance = this.#scratch = 0;
  }
}

let sharedCore = null;  // the promise of the module's instance, once asked for

// The module's bytes may be handed in (wasmBinary), as an AudioWorklet must,
// whose scope cannot fetch; otherwise they are loaded from wasmUrl. Only the
// first call loads the module: the players after it share its instance.
export async function createPlayer({ wasmBinary, wasmUrl = './modplayer.wasm' } = {}) {
  sharedCore ??= (async () => {
    const bytes = wasmBinary ? new Uint8Array(wasmBinary) : await loadWasmBytes(new URL(wasmUrl, import.meta.url));
    return createCore({ wasmBinary: bytes });
  })();
  let core;
  try {
    core = await sharedCore;
  } catch (error) {
    sharedCore = null;  // a later call may try again
    throw error;
  }
  return new Player(core);
}
