// The player inside Web Audio: its AudioWorklet processor, loaded into a
// context by createPlayerNode(), renders on the audio thread.

import type { OpenOptions, SongDescription } from './modplayer.js';

export interface PlayerStatus {
  order: number;
  row: number;
  /** Milliseconds of the song rendered. */
  elapsed: number;
  /** Mean levels over the last buffer rendered, 0 to 32767. */
  left: number;
  right: number;
  /** Each channel's note heard (0 silent) and level (0 to 32767). */
  notes: number[];
  levels: number[];
}

export interface NodeOpenOptions extends Omit<OpenOptions, 'rate'> {
  /** Hold the song at its start until resume(). */
  paused?: boolean;
}

export interface PlayerNode {
  /** The processor's node, two channels out: connect it where the sound should go. */
  readonly node: AudioWorkletNode;
  /** Of the song last opened; "" and 0 with nothing open. */
  readonly title: string;
  readonly duration: number;
  /** Called every 1024 frames (21 ms at 48000 Hz) while a song is open (of the song last opened only). */
  onstatus: ((status: PlayerStatus) => void) | null;
  /** Called once the song last opened, without looping, has played out. */
  onended: (() => void) | null;
  /** Opens a module (XM or MOD) from its bytes; rejects with an Error that says why the player refused it. */
  open(bytes: Uint8Array, options?: NodeOpenOptions): Promise<{ title: string; duration: number }>;
  pause(): void;
  resume(): void;
  seek(ms: number): void;
  jump(order: number): void;
  /** Silences a channel from the next buffer on (it plays on unheard), or lets it be heard again. */
  mute(channel: number, muted?: boolean): void;
  /** What the song last opened holds (Player.describe); null with nothing open. */
  readonly module: SongDescription | null;
  /** Output volume in steps of 2 dB: 25 is unity (the default), 0 silence. */
  volume: number;
  /** Gain in dB on the mix, whose floats the node puts out unclipped: 0 the default, -96 (mute) to 12, in tenths. */
  gain: number;
  /** Stereo separation in percent: 100 the default, 0 mono, up to 200 wider. */
  stereo: number;
  /** How samples are read: 'linear' (the default) or 'none', the nearest value. */
  interpolation: 'linear' | 'none';
  /** Passes played again after the first by a song opened without looping (-1 for ever); taken at the next open. */
  repeat: number;
  close(): void;
  /** Releases the song and the worklet's player and disconnects the node, which is not used again. */
  dispose(): void;
  /** The context's rate, at which the player renders. */
  readonly rate: number;
}

export interface NodeOptions {
  /** The bytes of modplayer.wasm, when the page has them already; wasmUrl is then not used. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where modplayer.wasm is; by default beside modplayer-worklet.js. */
  wasmUrl?: URL | string;
}

/**
 * Loads the processor into `context` (once per context) and makes a node, a player of its own that
 * renders at the context's rate; resolves once the player is ready.
 */
export function createPlayerNode(context: BaseAudioContext, options?: NodeOptions): Promise<PlayerNode>;
