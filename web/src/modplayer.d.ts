// An XM and MOD module player compiled to WebAssembly. It renders stereo frames,
// interleaved left first, at the rate asked for (48000 Hz by default), in the
// same bytes as `modplay --raw` at that rate. Each player from createPlayer()
// is an instance of its own (song, position, volume); the players of one
// JavaScript realm share one instance of the module.

export interface OpenOptions {
  /**
   * Play on at the restart position when the order list ends; false (the default) ends the song
   * there, or where it would play a row again (a jump back), as `modplay` does.
   */
  loop?: boolean;
  /** Frames a second to render at, 8000 to 192000; 48000 by default. */
  rate?: number;
}

export interface Position {
  order: number;
  row: number;
}

export interface Levels {
  /** Mean level over the last buffer rendered, 0 to 32767. */
  left: number;
  right: number;
}

export interface SongDescription {
  channels: number;
  /** The pattern of each order position. */
  orders: number[];
  /** Each pattern's cells, five bytes a cell (note, instrument, volume column, effect, parameter), row after row. */
  patterns: Uint8Array[];
  /** The names as stored, one character a byte. */
  instruments: { name: string; samples: string[] }[];
}

export interface ChannelState {
  /** 1..96 the note heard (1 = C-0), 0 silent. */
  note: number;
  instrument: number;
  /** 0..255 as the mixer takes it. */
  volume: number;
  /** The channel's share of the levels, 0 to 32767; 0 while muted. */
  level: number;
  muted: boolean;
}

export interface Player {
  /** Opens a module (XM or MOD) from its bytes; throws an Error that says why the player refused it. */
  open(bytes: Uint8Array, options?: OpenOptions): void;
  /**
   * Up to `frames` stereo frames (2 x frames values); fewer only where a song without looping ends.
   * The frames are the same whatever the sizes of the calls; render(0) carries out a pending seek.
   */
  render(frames: number): Int16Array;
  /**
   * The frames of render() as floats, interleaved: the player's mix before the 16-bit rounding and
   * clipping, 1.0 for 32768 of render()'s values. A loud song's peaks go beyond 1.0 (to be lowered,
   * by the volume or a gain node, before the output clips them) where render() clips them at 32767.
   * At full volume each value x 32768, rounded half away from zero and its magnitude clipped to 32767,
   * is render()'s value; at a lower volume it is the value before rounding.
   */
  renderFloat(frames: number): Float32Array;
  /**
   * The frames of renderFloat() into two channels, as many as `left` holds. Returns how many were
   * rendered, fewer only where a song without looping ends. Allocates nothing.
   */
  renderPlanar(left: Float32Array, right: Float32Array): number;
  /** The song's length in milliseconds, played once from the start; 0 with nothing open. */
  readonly duration: number;
  /** Milliseconds of the song rendered. */
  readonly elapsed: number;
  /** Goes on from the song time `ms`, with the next render (one of 0 frames too). */
  seek(ms: number): void;
  /** Order and row reached at the end of the last buffer rendered. */
  readonly position: Position;
  readonly levels: Levels;
  /** The module's title as stored, up to 20 characters; "" with nothing open. */
  readonly title: string;
  /** Renders silence and holds the song from the next 1024-frame buffer on. */
  pause(): void;
  resume(): void;
  /** Output volume in steps of 2 dB: 25 is unity (the default), 0 silence. */
  volume: number;
  /** Gain in dB on the mix before the 16-bit clip: 0 the default, -96 (mute) to 12, in tenths. */
  gain: number;
  /** Stereo separation in percent: 100 the default, 0 mono, up to 200 wider. */
  stereo: number;
  /** How samples are read: 'linear' (the default) or 'none', the nearest value. */
  interpolation: 'linear' | 'none';
  /** Passes played again after the first by a song opened without looping (-1 for ever); taken at the next open. */
  repeat: number;
  /** Goes on at order position `order`, row 0, from the next row. */
  jump(order: number): void;
  /** What the open song holds, as its file stores it. */
  describe(): SongDescription;
  /** Each channel as heard: the buffer that `position` describes. */
  readonly channels: ChannelState[];
  /** Silences a channel from the next buffer on (it plays on unheard), or lets it be heard again. */
  mute(channel: number, muted?: boolean): void;
  /** Releases the open song; the player stays, for the next one. */
  close(): void;
  /** Releases the song and the player's memory; the player is not used again. */
  dispose(): void;
  /** Frames a second of the song last opened. */
  readonly rate: number;
}

export interface CreateOptions {
  /** The bytes of modplayer.wasm, where they cannot be fetched (an AudioWorklet); wasmUrl is then not used. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where modplayer.wasm is; by default beside modplayer.js. */
  wasmUrl?: URL | string;
}

/** A new player; the first call loads the module (from the options), the ones after it share it. */
export function createPlayer(options?: CreateOptions): Promise<Player>;

/** The output volume step of unity (the default), the player's own constant. */
export const OUTPUT_VOLUME_UNITY: number;
/** A volume step as the player takes it: whole, from 0 to OUTPUT_VOLUME_UNITY. */
export function clampVolume(step: number): number;
/** The rendering choices as the player takes them: gain in tenths of a dB, -96 to 12. */
export function clampGain(db: number): number;
/** Stereo separation in whole percent, 0 to 200. */
export function clampStereo(percent: number): number;
/** 'none' for 'none', else 'linear'. */
export function interpolationMode(mode: string): 'linear' | 'none';
export function clampRepeat(count: number): number;
