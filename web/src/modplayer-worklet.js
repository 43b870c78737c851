// The player inside Web Audio: an AudioWorklet processor that pulls its frames
// from the player on the audio thread, and createPlayerNode(), the page's side
// of it. One file for both: the page imports it for createPlayerNode, and
// audioWorklet.addModule() loads it again into the worklet's own scope, where
// it registers the processor "modplayer". Each node is a player of its own,
// rendering at its context's rate; the nodes of one context share the
// worklet's scope and the one module instance in it.

import { OUTPUT_VOLUME_UNITY, clampGain, clampRepeat, clampStereo, clampVolume, createPlayer, interpolationMode } from './modplayer.js';

const STATUS_FRAMES = 1024;  // position and levels go to the page once per 1024 frames (21 ms at 48000 Hz)

// --- The audio thread ------------------------------------------------------
// Messages from the page (each { type, ... }): open { id, bytes, loop,
// paused }, pause, resume, seek { ms }, volume { step }, jump { order },
// mute { channel, muted }, close, dispose (the node's last). To the page:
// ready (or failed { message }) once; opened { id, title, duration, module
// (Player.describe) } or refused { id, message } for each open; status { id,
// order, row, elapsed, left, right, notes, levels (a channel each) } while a
// song is open; ended { id } once a song
// without looping has played out. The id of status and ended is that of the
// song's open, so that the page can tell them from those of a song it has
// already replaced (messages cross on their way).

if (typeof registerProcessor === 'function') {
  class ModplayerProcessor extends AudioWorkletProcessor {
    #player = null;
    #waiting = [];      // messages that came before the player was ready
    #playing = false;   // a song is open and not yet ended
    #songId = 0;        // the id of the open that gave the song
    #disposed = false;  // the node is done with: the processor may go
    #sinceStatus = 0;   // frames rendered since the last status message

    constructor(options) {
      super();
      this.port.onmessage = ({ data }) => (this.#player ? this.#take(data) : this.#waiting.push(data));
      createPlayer({ wasmBinary: options.processorOptions.wasmBinary }).then(
        (player) => {
          this.#player = player;
          this.port.postMessage({ type: 'ready' });
          for (const message of this.#waiting.splice(0)) this.#take(message);
        },
        (error) => this.port.postMessage({ type: 'failed', message: String(error?.message ?? error) }));
    }

    #take(message) {
      if (this.#disposed) return;
      const player = this.#player;
      switch (message.type) {
        case 'open':
          try {
            player.open(message.bytes, { loop: message.loop, rate: sampleRate });
            if (message.paused) player.pause();
          } catch (error) {
            this.#playing = false;
            this.port.postMessage({ type: 'refused', id: message.id, message: error.message });
            return;
          }
          this.#playing = true;
          this.#songId = message.id;
          this.#sinceStatus = STATUS_FRAMES;
          this.port.postMessage({ type: 'opened', id: message.id, title: player.title, duration: player.duration,
            module: player.describe() });
          break;
        case 'pause': player.pause(); break;
        case 'resume': player.resume(); break;
        case 'seek': player.seek(message.ms); break;
        case 'volume': player.volume = message.step; break;
        case 'choices': Object.assign(player, message.choices); break;
        case 'jump': player.jump(message.order); break;
        case 'mute': player.mute(message.channel, message.muted); break;
        case 'close': player.close(); this.#playing = false; break;
        case 'dispose': player.dispose(); this.#playing = false; this.#disposed = true; break;
      }
    }

    #postStatus() {
      const player = this.#player;
      const { order, row } = player.position;
      const { left, right } = player.levels;
      const channels = player.channels;
      this.port.postMessage({ type: 'status', id: this.#songId, order, row, elapsed: player.elapsed, left, right,
        notes: channels.map(({ note }) => note), levels: channels.map(({ level }) => level) });
    }

    process(inputs, outputs) {
      if (!this.#playing) return !this.#disposed;  // the output stays silent
      const output = outputs[0];
      const left = output[0], right = output[1] ?? left;
      // The floats before the 16-bit clip: a loud song keeps its peaks
      // through the graph, for a gain node after this one to lower.
      const frames = this.#player.renderPlanar(left, right);
      this.#sinceStatus += frames;
      if (frames < left.length) {
        this.#playing = false;
        left.fill(0, frames);
        right.fill(0, frames);
        this.port.postMessage({ type: 'ended', id: this.#songId });  // the player is idle now: its queries give 0
      } else if (this.#sinceStatus >= STATUS_FRAMES) {
        this.#sinceStatus = 0;
        this.#postStatus();
      }
      return true;
    }
  }
  registerProcessor('modplayer', ModplayerProcessor);
}

// --- The page ------------------------------------------------------------
// (No EventTarget: this part is evaluated in the worklet's scope too.)

class PlayerNode {
  #opening = new Map();  // open requests waiting for their answer, by id
  #nextId = 1;           // the id of the next open; the one before it gave the current song
  #volume = OUTPUT_VOLUME_UNITY;
  #started;              // settles once the worklet's player is ready or cannot be

  constructor(node) {
    this.node = node;  // the AudioWorkletNode: connect it where the sound should go
    this.rate = node.context.sampleRate;
    this.title = '';
    this.duration = 0;
    this.module = null;    // the open song's Player.describe()
    this.onstatus = null;  // ({ order, row, elapsed, left, right }) about every 21 ms of song
    this.onended = null;   // () once a song without looping has played out
    this.#started = new Promise((resolve, reject) => {
      node.port.onmessage = ({ data }) => {
        if (data.type === 'ready') resolve();
        else if (data.type === 'failed') reject(new Error(data.message));
        else this.#heard(data);
      };
    });
  }

  get started() { return this.#started; }

  #heard(data) {
    if (data.type === 'opened' || data.type === 'refused') {
      const { resolve, reject } = this.#opening.get(data.id);
      this.#opening.delete(data.id);
      this.title = data.type === 'opened' ? data.title : '';
      this.duration = data.type === 'opened' ? data.duration : 0;
      this.module = data.type === 'opened' ? data.module : null;
      if (data.type === 'opened') resolve({ title: data.title, duration: data.duration });
      else reject(new Error(data.message));
    } else if (data.id !== this.#nextId - 1) {
      // status or end of a song that a later open has replaced
    } else if (data.type === 'status') {
      this.onstatus?.(data);
    } else if (data.type === 'ended') {
      this.onended?.();
    }
  }

  #send(message) { this.node.port.postMessage(message); }

  // Opens a module (XM or MOD) from its bytes (copied), which plays from the next
  // audio quantum on, or is held there until resume() (paused). Resolves to
  // { title, duration }; rejects with an Error that gives the player's reason.
  open(bytes, { loop = false, paused = false } = {}) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#opening.set(id, { resolve, reject });
      this.#send({ type: 'open', id, bytes: new Uint8Array(bytes), loop, paused });
    });
  }

  pause() { this.#send({ type: 'pause' }); }
  resume() { this.#send({ type: 'resume' }); }
  seek(ms) { this.#send({ type: 'seek', ms: Math.max(0, Math.trunc(ms)) }); }
  jump(order) { this.#send({ type: 'jump', order: Math.max(0, Math.trunc(order)) }); }
  // Silences a channel from the next buffer (it plays on unheard), or not.
  mute(channel, muted = true) { this.#send({ type: 'mute', channel: Math.max(0, Math.trunc(channel)), muted }); }
  close() { this.#send({ type: 'close' }); this.title = ''; this.duration = 0; }
  // Releases the song and the worklet's player, and disconnects the node:
  // it is not used again.
  dispose() { this.#send({ type: 'dispose' }); this.node.disconnect(); this.title = ''; this.duration = 0; }
  get volume() { return this.#volume; }
  set volume(step) {
    this.#volume = clampVolume(step);
    this.#send({ type: 'volume', step: this.#volume });
  }
  // The rendering choices, as the Player's (gain, stereo, interpolation, repeat).
  #choices = { gain: 0, stereo: 100, interpolation: 'linear', repeat: 0 };
  get gain() { return this.#choices.gain; }
  set gain(db) { this.#choose({ gain: clampGain(db) }); }
  get stereo() { return this.#choices.stereo; }
  set stereo(percent) { this.#choose({ stereo: clampStereo(percent) }); }
  get interpolation() { return this.#choices.interpolation; }
  set interpolation(mode) { this.#choose({ interpolation: interpolationMode(mode) }); }
  get repeat() { return this.#choices.repeat; }
  set repeat(count) { this.#choose({ repeat: clampRepeat(count) }); }
  #choose(change) {
    Object.assign(this.#choices, change);
    this.#send({ type: 'choices', choices: change });
  }
}

const processorsLoaded = new WeakMap();  // context -> its addModule()

// Loads the processor into `context` (an AudioContext or OfflineAudioContext)
// and makes its node, stereo out, once the player in it is ready. The page
// fetches the .wasm (unless given its bytes) and hands them over: the
// worklet's scope has no fetch.
export async function createPlayerNode(context, { wasmBinary, wasmUrl = new URL('./modplayer.wasm', import.meta.url) } = {}) {
  if (!wasmBinary) {
    const response = await fetch(wasmUrl);
    if (!response.ok) throw new Error(`cannot load ${wasmUrl}: ${response.status}`);
    wasmBinary = await response.arrayBuffer();
  }
  if (!processorsLoaded.has(context)) {
    processorsLoaded.set(context, context.audioWorklet.addModule(new URL('./modplayer-worklet.js', import.meta.url)));
  }
  await processorsLoaded.get(context);
  const node = new AudioWorkletNode(context, 'modplayer', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { wasmBinary },
  });
  const player = new PlayerNode(node);
  await player.started;
  return player;
}
