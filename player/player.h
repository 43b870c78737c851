// SPDX-License-Identifier: MIT
// The module player: plays a FastTracker 2 XM module or ProTracker-family
// MOD through the sound device (the OSS device "/dev/dsp", else ALSA's default
// PCM, or the one SetSoundDevice or the variable MODPLAYER_DEVICE names), from
// a playback thread of its own (live playback), or renders it into the host's own buffers when the
// host asks for frames (pull mode, see OpenModule); several at once as
// instances (see modplayer_init). A C99 and C++ header alike.
//
//   #include <modplayer/player.h>   // link with -lmodplayer (pkg-config modplayer)
//   #include <stdio.h>
//
//   if (PlayModule("song.xm", 0, PLAY_FROM_FILE) == 0) {  // nothing plays
//     puts(GetLoadError());
//     return 1;
//   }
//   /* ... the song plays while the host works ... */
//   PlayModule(NULL, 0, 0);  // stop; releases the device and the song
//
// Sound: 48000 frames a second, two channels interleaved left first, signed
// 16-bit little-endian samples, rendered in buffers of 1024 frames (21 1/3 ms):
// PLAYER_OUTPUT_RATE and PLAYER_BUFFER_FRAMES below.
// The device is kept full: OSS is asked for at most 16 fragments of one buffer
// each, so what is heard lags what is rendered by up to 16 buffers (341 ms);
// ALSA for periods of one buffer and a buffer of four (about 85 ms; ALSA's
// plug layer converts where the hardware lacks the rate). Pauses, volume
// changes, jumps and seeks are heard after that lag. Pull
// mode renders the same buffers and hands them out piecewise, without lag.
//
// Memory: the built-in player's state is one fixed record of about 17 KB in
// the library's zero-initialised data; more players (instances, see
// modplayer_init) each take a record of the same size in the host's memory.
// A loaded song lives in anonymous memory mappings that the player takes
// while loading and gives back whole when playback stops (a song that live
// playback ended by itself, at its end or on a stop request, keeps them until
// the next start or stop, so that a host reading its information meanwhile
// reads memory that is still there).
// The player does not use the heap (the C library takes one small block of its
// own when it starts the playback thread) and allocates nothing while a song
// plays; ALSA, where playback goes to it, and its plugins have heaps of
// their own.
//
// Threads: PlayModule starts the playback thread (a POSIX thread that takes
// no signals) and every stop ends it. Call the operations from one host
// thread, never from two at once. While a song plays, every operation but
// PlayModule and OpenModule only reads or writes single bytes and aligned
// 32-bit words that the playback thread shares, so none of them waits or
// blocks. Pull mode has no thread of its own: the host's thread that calls
// RenderFrames renders (see OpenModule for what may run beside it).
//
// Signals: RequestStop is the one operation that a signal handler may call
// (it is async-signal-safe). No other operation may be called from a handler:
// PlayModule in one, for instance, may unmap the song under a load that the
// handler interrupted.
//
// Failure: only PlayModule and OpenModule can fail, and they report that by
// returning 0; GetLoadError then names the check that refused the start in
// a short fixed text. The player prints nothing, sets no errno and throws
// nothing. Every other operation may be called at any time, idle, playing
// or pulled.
#ifndef MODPLAYER_PLAYER_H
#define MODPLAYER_PLAYER_H

#include <stdint.h>

// The public operations are the library's only exported names; everything
// else in it is internal (hidden in the shared library, local in the static
// one), so a host may use any other name for its own functions and data.
#if defined(__GNUC__)
#define MODPLAYER_API __attribute__((visibility("default")))
#else
#define MODPLAYER_API
#endif

// The library's version: MODPLAYER_VERSION for the header compiled against,
// GetPlayerVersion() for the library linked (the two differ only when a
// shared library was replaced under the program).
#define MODPLAYER_VERSION_MAJOR 0
#define MODPLAYER_VERSION_MINOR 1
#define MODPLAYER_VERSION_PATCH 0
#define MODPLAYER_VERSION \
  ((MODPLAYER_VERSION_MAJOR << 16) | (MODPLAYER_VERSION_MINOR << 8) | MODPLAYER_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

// MODPLAYER_VERSION of the library: major << 16 | minor << 8 | patch.
MODPLAYER_API uint32_t GetPlayerVersion(void);

// Frames a second of the output, and frames of each buffer rendered.
enum { PLAYER_OUTPUT_RATE = 48000, PLAYER_BUFFER_FRAMES = 1024 };

// Flags of PlayModule and OpenModule (other bits are ignored).
enum {
  PLAY_FROM_MEMORY = 1,  // data is a module image of size bytes
  PLAY_FROM_FILE = 2,    // data is a NUL-terminated file path; size unused
  PLAY_NO_LOOP = 8,      // stop at the end of the song instead of looping
  PLAY_PAUSED = 16,      // start paused
  PLAY_END_AT_REPEAT = 32,  // with PLAY_NO_LOOP: also stop where the song would play a
                            // row it has played (a jump back, as most songs loop)
  PLAY_FLOAT = 64,          // modplayer_open: float output too (modplayer_render_float)
};

// Starts a module, or with null data only stops.
//   data   a module image (XM or MOD) in memory (PLAY_FROM_MEMORY) or a file path
//          (PLAY_FROM_FILE); with both flags the memory image is used.
//   size   the image's length in bytes; not used for a file.
//   flags  one source flag, plus PLAY_NO_LOOP, PLAY_END_AT_REPEAT and
//          PLAY_PAUSED as wanted.
// First stops whatever plays (a pulled song too), waiting for its playback
// thread to end (up to about 30 ms). Then, on the calling thread, reads the
// whole module into the player's own memory (the image or file is not used
// again once the call has returned; a module it refuses is refused before
// the device is tried), opens the sound device (the one SetSoundDevice
// named, else the one the environment variable MODPLAYER_DEVICE names in the
// same form, else "/dev/dsp" and, where that does not open, "alsa:default";
// ALSA's libasound.so.2 is loaded then, at its first use), works out its
// duration (GetSongDurationMs), fills the device with the song's first
// buffers and starts the playback thread. A song plays on at its restart position when
// its order list ends, unless PLAY_NO_LOOP is set: then it stops itself there
// (with PLAY_END_AT_REPEAT too also where it would play a row again: a jump
// back to an earlier order, a pattern loop that never ends; it then lasts its
// duration, GetSongDurationMs) and the player becomes idle as after a stop (a song so short that it ends
// while the device is being filled does not start). The output volume set by
// SetOutputVolume stays; pause is set by PLAY_PAUSED alone. The header's
// speed and tempo are clamped into the ranges FastTracker 2 plays (1..31
// ticks a row, 32..255 BPM), and effect F00 sets nothing.
// Result: non-zero when the song plays: the number of the OSS device's
// descriptor (1 on ALSA), for information only. The descriptor is the player's: do not
// write, configure or close it, and never use the number once the song has
// ended. The player closes the descriptor itself when a song without looping
// ends or a stop request ends playback, and the host's next open() may then
// return the same number for a file of its own, which the player never
// touches. A device that goes away while the song plays (suspend, unplug, a
// sound server that quits) ends playback as RequestStop does; an underrun is
// recovered. 0 when the song does not play: no source flag,
// no sound device, a device that refuses 48000 Hz 16-bit stereo or has room
// for fewer than two fragments, a file that cannot be opened, a module that is
// not a valid XM or MOD or does not fit in memory, or a thread that cannot start;
// the player is then idle, with the device closed and no memory held, and
// GetLoadError says which. The stop call (null data) returns size unchanged:
// PlayModule(NULL, 0, 0) gives 0.
MODPLAYER_API int32_t PlayModule(const void* data, int32_t size, uint32_t flags);

// Asks playback to end, from anywhere: a signal handler (it is
// async-signal-safe, a single atomic store and nothing else), another thread,
// or the host's own. The playback thread ends within a buffer (about 26 ms),
// paused or not, and the player is then idle as after the end of a song
// without looping: device closed, queries 0 (the song's memory waits for
// the next start or stop). The host
// may then call PlayModule(NULL, 0, 0) as usual, or nothing; the next
// PlayModule reclaims the thread either way. A request made while
// PlayModule(data, ...) runs ends the song that call starts (at the playback
// thread's first turn); one made before the call, or while idle, is forgotten
// by it. In pull mode the next RenderFrames call releases the song and
// returns 0; OpenModule forgets a request made before it.
MODPLAYER_API void RequestStop(void);

// Holds the song: from the next buffer on the player sends silence and the
// song and GetElapsedMs stand still. Sound already in the device still plays
// out, and GetPosition follows it to where the song holds. The next
// PlayModule sets the pause anew from its flags.
MODPLAYER_API void PausePlayback(void);
// Lets a held song go on from where it stopped, with the next buffer.
MODPLAYER_API void ResumePlayback(void);

// Output volume in 26 steps of 2 dB: OUTPUT_VOLUME_UNITY (25) is unity (the
// default), 24 is 2 dB quieter, 0 is silence; larger steps count as unity.
// Applied from the next buffer converted for output on; it may be set before
// the first start and stays in force across songs.
enum { OUTPUT_VOLUME_UNITY = 25 };
MODPLAYER_API void SetOutputVolume(uint32_t step);
// The step in force: the last one set (clamped), OUTPUT_VOLUME_UNITY before any.
MODPLAYER_API uint32_t GetOutputVolume(void);

// Rendering choices. Like the output volume, each acts from the next buffer
// rendered on, may be set before the first start and stays in force across
// songs; the defaults give the sound of a player that never set them. Live
// playback, pull mode and seeks give the same bytes for the same choices.
//
// Gain in tenths of a decibel on the mix, before it is clipped to 16 bits
// (the output volume above acts after the clip): 0 is the default, up to
// OUTPUT_GAIN_MAX (+12 dB); OUTPUT_GAIN_MUTE (-96 dB, below one step of the
// 16-bit output) and anything lower mute. A song that reaches full scale
// often (modplay --info counts its clipped samples) sounds cleaner at -3 to
// -6 dB (-30 .. -60).
enum { OUTPUT_GAIN_MUTE = -960, OUTPUT_GAIN_MAX = 120 };
MODPLAYER_API void SetOutputGain(int32_t tenthsDb);
// The gain in force, as set (clamped): 0 before any.
MODPLAYER_API int32_t GetOutputGain(void);
// Stereo separation in percent: 100 (the default) as the song pans its
// channels, 0 mono (both sides the mean of the two), up to
// STEREO_SEPARATION_MAX (200: each side less half the other, wider); larger
// values count as 200.
enum { STEREO_SEPARATION_MAX = 200 };
MODPLAYER_API void SetStereoSeparation(uint32_t percent);
MODPLAYER_API uint32_t GetStereoSeparation(void);
// How a sample is read between its values: INTERPOLATION_LINEAR (the
// default) between the two around the position, INTERPOLATION_NONE the
// value nearest it (the harder sound some songs are written for).
enum { INTERPOLATION_LINEAR, INTERPOLATION_NONE };
MODPLAYER_API void SetInterpolation(uint32_t mode);
MODPLAYER_API uint32_t GetInterpolation(void);
// Repeats of a song started with PLAY_NO_LOOP: where it would end (the end
// of its order table, or with PLAY_END_AT_REPEAT a return to a row already
// played) it goes on (to its restart position, or taking the jump back)
// `count` more times, each pass with a fresh record of rows played; -1 for
// ever, 0 (the default) ends it there. Read at the start and when a seek
// goes back to the start; the duration stays one pass's and seeks in a song
// that would repeat reach no further.
MODPLAYER_API void SetRepeatCount(int32_t count);
// The count in force: 0 before any, -1 for any count below 0.
MODPLAYER_API int32_t GetRepeatCount(void);

// Playback goes on at order position `order` (low 16 bits), row 0, from the
// next row; a position at or beyond the song length means position 0. Meant
// for a playing song; a paused one moves when it resumes.
MODPLAYER_API void JumpToOrder(uint32_t order);

// Queries. Each returns one whole value, never a mix of two buffers, and all
// (GetSongDurationMs too) return 0 (the title "") while idle: before the
// first start, after a stop, after a failed start, after a non-looping song
// has ended and after a stop request has ended playback.

// Non-zero while a song is started and has not ended: 1 in live playback
// (paused or not) until its playback thread ends it (the end of a song
// without looping, a stop request), 2 while a song is open for pulling (ask
// it then from the thread that pulls: RenderFrames ends a song that ends).
MODPLAYER_API int32_t IsPlaying(void);

// GetLevels and GetPosition describe the same buffer: the one the device
// plays after the one it is playing now, so they run one buffer (21 ms) ahead
// of the ear, and a host shows them as they are, with no delay of its own.
// That holds across any number of pauses, resumes and jumps: the buffers of
// silence sent while paused count like the song's. In pull mode they
// describe the buffer that holds the last frame handed out.

// Mean output level over one buffer, after the volume: left << 16 | right,
// each 0 to 32767 (a full-scale square wave gives 32767). It falls to 0 once
// the device has played out the song's sound after a pause.
MODPLAYER_API uint32_t GetLevels(void);
// Order position << 16 | row reached at the end of that buffer. While paused
// it follows the sound the device still holds, then holds still.
MODPLAYER_API uint32_t GetPosition(void);
// Milliseconds of song rendered since the start; runs ahead of what is heard
// by the sound the device holds, stands still while paused and goes on across
// jumps. It counts every frame, so it keeps to the song's time over any length.
// A seek sets it to the seek's time. In pull mode: the song's frames handed
// out, the silence of paused buffers not counted.
MODPLAYER_API uint32_t GetElapsedMs(void);
// The loaded module's title, up to 20 characters; never null. The text lives
// in the player and changes only when a song starts or stops.
MODPLAYER_API const char* GetModuleTitle(void);

// --- Module information -------------------------------------------------
// What the loaded module holds, as its file stores it, while a song is
// started (live or pulled) and until it ends or stops: 0, an empty name or
// an empty cell while idle and for numbers out of range. Each call copies
// into the caller's memory and allocates nothing; none waits for the
// playback thread, which never writes what they read. Patterns, instruments
// and samples are numbered from 0: the cells' instrument n is instrument
// n - 1.

// The tracker name from the file's header, and the instrument and sample
// names: the stored bytes without the blanks and zeros that pad them at the
// end, every other byte kept as it is (a zero inside the name too), then a
// terminating zero. `out` has room for 21 bytes (tracker) or 23 (the others)
// and may be null; the result is the name's length.
MODPLAYER_API uint32_t GetTrackerName(char* out);
MODPLAYER_API uint32_t GetInstrumentName(uint32_t instrument, char* out);
MODPLAYER_API uint32_t GetSampleName(uint32_t instrument, uint32_t sample, char* out);

// The module's format, and for a MOD the tracker family its signature
// names (the import and the rules it plays by follow from it).
enum { MODULE_FORMAT_XM, MODULE_FORMAT_MOD };
enum {
  MOD_FAMILY_PROTRACKER,    // M.K., M!K!
  MOD_FAMILY_NOISETRACKER,  // N.T., M&K!
  MOD_FAMILY_STARTREKKER,   // FLT4, FLT8
  MOD_FAMILY_SOUNDTRACKER,  // 15 samples, no signature
  MOD_FAMILY_PC_TRACKER,    // xCHN, xxCH, xxCN, CD61, CD81, OKTA, OCTA, TDZx
};

// The module's header and counts.
typedef struct ModuleInfo {
  uint32_t format;             // MODULE_FORMAT_XM or MODULE_FORMAT_MOD
  uint32_t modFamily;          // a MOD's MOD_FAMILY_*; 0 for an XM
  uint32_t protrackerRules;    // 1: a MOD that plays by ProTracker's rules, 0: by FastTracker 2's
  char signature[8];           // a MOD's signature and a zero ("" for 15 samples and for an XM)
  uint32_t channels;           // 1..64
  uint32_t songLength;         // order positions, 1..256
  uint32_t restartPosition;    // as stored (played only when below songLength)
  uint32_t patterns;           // the patterns the file stores, and those beyond them that the
                               // order table names, which play as 64 empty rows
  uint32_t instruments;        // 0..255
  uint32_t samples;            // of all instruments
  uint32_t linearFrequencies;  // 1: linear frequency table, 0: Amiga periods
  uint32_t tempo;              // ticks per row at the start, as stored
  uint32_t bpm;                // as stored
  uint32_t bytesRead;          // where the load ended in the module's bytes: past the end
                               // for a module cut short inside its sample data
} ModuleInfo;
// Copies the loaded module's figures into `out`; returns 1, or 0 (and all
// zero) while idle.
MODPLAYER_API int32_t GetModuleInfo(ModuleInfo* out);
// The pattern played at an order position, and a pattern's row count (1..256).
MODPLAYER_API uint32_t GetOrder(uint32_t position);
MODPLAYER_API uint32_t GetPatternRows(uint32_t pattern);

// One pattern cell as stored: note 0 none, 1..96 C-0..B-7, 97 key-off;
// instrument 0 none, else 1.. (a number above the instrument count reads as
// 0, which it plays as); the volume column's byte; effect 0..35 (0-9, A-Z).
typedef struct ModuleCell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t effect;
  uint8_t parameter;
} ModuleCell;
// Copies the cell at (pattern, row, channel) into `out`; returns 1, or 0
// (and an empty cell) where there is none.
MODPLAYER_API int32_t GetPatternCell(uint32_t pattern, uint32_t row, uint32_t channel, ModuleCell* out);

// An instrument's sample count (0..16).
MODPLAYER_API uint32_t GetSampleCount(uint32_t instrument);

// A sample as the player holds it: length, loop start and loop length in
// values (bytes / 2 for 16-bit data), the loop cut to the sample; loop
// mode 0 none (start and length 0), 1 forward, 2 ping-pong (the file's type
// 3 too); the header's volume (0..64 as stored), panning, finetune and
// relative note, and 16 for 16-bit data, else 8.
typedef struct ModuleSampleInfo {
  uint32_t length;
  uint32_t loopStart;
  uint32_t loopLength;
  uint8_t loopMode;
  uint8_t volume;
  uint8_t panning;
  int8_t finetune;
  int8_t relativeNote;
  uint8_t bits;
} ModuleSampleInfo;
// Copies the sample's information into `out`; returns 1, or 0 (and all
// zero) where there is none.
MODPLAYER_API int32_t GetSampleInfo(uint32_t instrument, uint32_t sample, ModuleSampleInfo* out);

// --- Channels: what each plays, its note starts, mutes ----------------------
// Like GetLevels and GetPosition, GetChannelState describes the buffer the
// ear is about to hear in live playback, and in pull mode the buffer that
// holds the last frame handed out; each value is whole, 0 while idle and
// for channels from the channel count on.
typedef struct ChannelState {
  uint8_t note;        // 1..96 the note the channel plays (as the cells number it), 0 silent
  uint8_t instrument;  // 1.. the instrument it plays, 0 silent
  uint8_t volume;      // 0..255 (255 full) as the mixer takes it: the note's volume with
                       // tremolo, envelope, fade-out and global volume (a muted channel's too)
  uint8_t panning;     // 0..255 (128 centre) with the panning envelope
  uint32_t frequency;  // Hz the sample plays at, 0 silent
  uint32_t level;      // 0..32767: the channel's share of GetLevels (both sides' mean),
                       // estimated from a few of the values played; 0 when muted
} ChannelState;
// Copies the channel's state into `out`; returns 1, or 0 (and all zero).
MODPLAYER_API int32_t GetChannelState(uint32_t channel, ChannelState* out);

// Mutes (non-zero) or unmutes (0) a channel from the next buffer begun, in a
// ramp of 64 frames as any volume change (no click): the channel plays on
// silently, its effects, envelopes and memories running as before, so that
// unmuting it mid-note sounds as if it had never stopped. Channels 0..63;
// others are ignored. The mutes may be set before a start and stay in force
// across songs, as the output volume does. A solo is a mute of every other
// channel.
MODPLAYER_API void MuteChannel(uint32_t channel, int32_t muted);
// 1 while the channel is muted (as last asked), else 0.
MODPLAYER_API int32_t IsChannelMuted(uint32_t channel);

// Note starts as heard: for each channel, instrument and sample, how many
// notes started since the song began and the song frame of the latest (48000
// frames a second, counted from the start as GetElapsedMs counts, paused
// buffers not counted; the low 32 bits). A start counts from the buffer the
// ear hears it in (live playback; pull mode: from its frame handed out),
// and GetHeardFrame gives the song frame heard now, so that a host tells a
// new start by its count and how long ago it sounded by the difference of
// the frames. Muted channels count too. A seek behind the song (which plays
// it again from its start) starts the counts anew.
typedef struct NoteStarts {
  uint32_t count;  // note starts heard
  uint32_t frame;  // song frame of the latest, 0 with none
} NoteStarts;
// The song frame at the end of what GetChannelState describes (live: the
// buffer about to be heard; pull: the frames handed out); 0 while idle.
MODPLAYER_API uint32_t GetHeardFrame(void);
// Copy the note starts of a channel, an instrument or one of its samples
// (numbered from 0) into `out`; return 1, or 0 (and zeros) for none.
MODPLAYER_API int32_t GetChannelNoteStarts(uint32_t channel, NoteStarts* out);
MODPLAYER_API int32_t GetInstrumentNoteStarts(uint32_t instrument, NoteStarts* out);
MODPLAYER_API int32_t GetSampleNoteStarts(uint32_t instrument, uint32_t sample, NoteStarts* out);

// The song's length in milliseconds, played once from the start: to its end
// for a song that ends, to the point where it starts to repeat for one that
// loops or jumps back to rows it has played (a pattern loop that never ends
// is told by its state coming round again; one that ends, however deeply
// nested, plays to its end). Worked out by the sequencer alone when the song
// starts (PlayModule, OpenModule), in a few milliseconds for a typical song
// (at most a fraction of a second whatever the module).
// The longest song counted: one that neither ends nor repeats by then (its
// loops take that long) counts as ending at the first row that begins after
// 10 hours of song or after 2^23 channel ticks (ticks x channels: 43 minutes
// of a 64-channel song at 125 BPM, 2:54:46 of a 16-channel one), whichever
// comes first. Its duration ends there, a seek goes no further, and with
// PLAY_NO_LOOP | PLAY_END_AT_REPEAT it stops there, as at a repeat; this
// bounds the work of a seek. 0 while idle.
MODPLAYER_API uint32_t GetSongDurationMs(void);

// The frames the song plays once from order position `order` (row 0, as
// JumpToOrder goes there) to where it ends: where playback would return to
// a row already played, or the end of its order table (as GetSongDurationMs
// measures from the start; at most 10 hours). Worked out by the sequencer
// alone, as the duration is. Only for a song opened for pulling that has
// rendered nothing yet (a JumpToOrder asked before stays asked); 0 otherwise.
MODPLAYER_API uint32_t CountFramesFromOrder(uint32_t order);

// Playback goes on from the song time `ms`: the frames that follow are, to
// the frame, those that playback from the start without pauses or jumps
// gives at that time. A seek behind the song starts it again from its
// beginning, and so does any seek after a JumpToOrder has been taken (the
// song is then off its own course); otherwise the song runs forward from
// where it is, without output, thousands of times faster than real time (a
// few milliseconds for five minutes of a typical song, 30-40 ms for 64
// busy channels, at most a few tenths of a second for any song, as far as
// its duration's limit). A stop (RequestStop, PlayModule(NULL, 0, 0)) is
// taken within the run forward, a few microseconds of its work later.
// Beyond the duration: a song started with PLAY_NO_LOOP that reaches the end
// of its order table before the target ends there (live playback stops,
// RenderFrames returns 0, the player becomes idle); any other song, which
// plays on past its duration (one that loops, or jumps back to rows it has
// played), goes to its duration, where it starts to repeat. The renderer
// carries the seek out at its next turn: in live playback the playback
// thread, within a buffer (about 26 ms) plus the run forward, heard after
// the sound the device holds; in pull mode the next RenderFrames call (one
// of 0 frames too). GetElapsedMs, GetPosition and GetLevels follow from
// then on, going straight from before the seek to its target. A pause stays
// in force (the rest of the buffer the target lies in sounds first, as with
// any pause), and so does the output volume; a JumpToOrder asked before the
// seek is forgotten, one asked after it is taken after the seek's buffer.
// While idle: nothing (a start forgets the seek).
MODPLAYER_API void SeekToMs(uint32_t ms);

// Why the last PlayModule or OpenModule that was given data failed: a code
// (GetLoadErrorCode) and a short fixed text (GetLoadError), one per check
// that can refuse a start:
enum {
  LOAD_ERROR_NONE,              // ""
  LOAD_ERROR_NO_SOURCE_FLAG,    // "no source flag": neither PLAY_FROM_MEMORY nor PLAY_FROM_FILE
  LOAD_ERROR_NO_DATA,           // "no module data": null data for OpenModule
  LOAD_ERROR_NEGATIVE_SIZE,     // "negative image size": a memory image of negative size
  LOAD_ERROR_CANNOT_OPEN_FILE,  // "cannot open the file": the module file cannot be opened for reading
                                //   (a directory, for instance)
  LOAD_ERROR_NOT_XM,            // "not an XM module": an XM file header's counts are impossible
                                //   (no patterns, 0 or more than 256 orders, 0 or more than 64
                                //   channels)
  LOAD_ERROR_UNKNOWN_FORMAT,    // "not a module the player knows": neither an XM (the bytes
                                //   begin with the ID text "Extended Module: ") nor a MOD
  LOAD_ERROR_BAD_MOD,           // "bad MOD song length": a MOD's song length of 0 or above 128
  LOAD_ERROR_TRUNCATED,         // "module truncated": a check met the end of the data: a header
                                //   that ends early, or a pattern or instrument header beyond the
                                //   end (a module that ends inside its sample data still plays,
                                //   the missing values silent)
  LOAD_ERROR_BAD_PATTERN,       // "bad pattern row count": a pattern of 0 or more than 256 rows
  LOAD_ERROR_BAD_INSTRUMENT,    // "bad instrument header": more than 16 samples, or sample
                                //   headers longer than 40 bytes
  LOAD_ERROR_SAMPLE_TOO_LARGE,  // "sample too large": a sample of 4194304 values or more
  LOAD_ERROR_OUT_OF_MEMORY,     // "out of memory": the system refused the song's memory
  LOAD_ERROR_NO_DEVICE,         // "no sound device": no device opens (PlayModule); GetLoadError
                                //   goes on with each device tried and why it failed, in the
                                //   system's or ALSA's words: "no sound device: /dev/dsp: No such
                                //   file or directory; alsa:default: No such file or directory"
  LOAD_ERROR_DEVICE_FORMAT,     // "the sound device refuses 48000 Hz 16-bit stereo"; GetLoadError
                                //   names the device ("the sound device /dev/dsp refuses ..."),
                                //   with ALSA's reason after a colon
  LOAD_ERROR_DEVICE_ROOM,       // "the sound device has room for fewer than two buffers" (named
                                //   in GetLoadError as above)
  LOAD_ERROR_ENDED_IN_START,    // "the song ended while the sound device was filled": a song
                                //   without looping that is shorter than the device's buffer
                                //   (it was heard whole)
  LOAD_ERROR_NO_THREAD,         // "cannot start the playback thread"
  LOAD_ERROR_DEVICE_BUSY,       // "the sound device is in use": another program or instance holds
                                //   the device tried, which serves one at a time, and no other
                                //   opens (PlayModule); GetLoadError goes on as for NO_DEVICE
  LOAD_ERROR_BAD_RATE,          // "rate outside 8000..192000 Hz" (modplayer_open)
  LOAD_ERROR_DEVICE_LOST,       // "the sound device went away while it was filled"
  LOAD_ERROR_COUNT              // the number of codes
};
// LOAD_ERROR_NONE ("") after a successful start and before any; a stop
// leaves the code and the text as they are. The texts are never null;
// GetLoadErrorText's are constants that live as long as the program
// (GetLoadErrorText gives the text of any code, "" for codes from
// LOAD_ERROR_COUNT on), GetLoadError's live in the player until its next
// start.
MODPLAYER_API uint32_t GetLoadErrorCode(void);
MODPLAYER_API const char* GetLoadErrorText(uint32_t code);
MODPLAYER_API const char* GetLoadError(void);

// Names the sound device the following PlayModule calls open, in place of
// the default order: an OSS device path ("/dev/dsp1") or "alsa:" and an ALSA
// PCM name ("alsa:default", "alsa:hw:0,0",
// "alsa:file:FILE=out.raw,FORMAT=raw"). The player keeps the pointer: the
// text must stay as it is until the next SetSoundDevice (a string constant,
// or the host's own buffer). Null or "" goes back to the default order. See
// PlayModule.
MODPLAYER_API void SetSoundDevice(const char* name);

// Pull mode: the host renders the song into its own buffers, from its own
// audio callback (SDL, a game engine, a file writer), with no sound device
// and no thread of the player's.
//
//   #include <modplayer/player.h>
//   #include <stdio.h>
//
//   int16_t samples[2 * 512];  // 512 frames, 1024 values
//   if (OpenModule("song.xm", 0, PLAY_FROM_FILE | PLAY_NO_LOOP | PLAY_END_AT_REPEAT) == 0) puts(GetLoadError());
//   while (RenderFrames(samples, 512) == 512) {
//     /* the host plays the frames */
//   }
//   PlayModule(NULL, 0, 0);  // release
//
// The frames are byte for byte those live playback writes to the device for
// the same song, flags and output volume, whatever the sizes of the calls:
// the renderer makes the same 1024-frame buffers and RenderFrames hands them
// out piecewise. Pause, output volume and JumpToOrder therefore act from the
// next 1024-frame buffer begun, at most 21 ms of sound after the call; the
// queries describe the buffer that holds the last frame handed out (there is
// no device lag), and GetElapsedMs counts the song's frames handed out.
//
// Threads: pull mode is driven from one host thread at a time and never at
// the same time as live playback: OpenModule, RenderFrames and PlayModule
// must not run at once (an audio callback on a thread of its own holds the
// host's audio lock, such as SDL_LockAudioDevice, around the others). The
// pause, volume, jump and seek requests and the queries are single atomic
// stores and loads, as in live playback, and may be made from another host
// thread while RenderFrames runs. RequestStop (from anywhere, a signal
// handler included) makes the next RenderFrames release the song and
// return 0.

// Opens a module for pull rendering. The same sources, flags and checks as
// PlayModule, and like it first stops whatever plays (live or pulled); then
// reads the whole module into the player's memory, on the calling thread,
// without opening a device, starting a thread or rendering anything.
// PLAY_PAUSED holds the song from the first buffer on, PLAY_NO_LOOP ends it
// at the end of its order table (RenderFrames then returns fewer frames than
// asked, and 0 from then on). Result: non-zero (1) when the song is ready; 0
// when not: the player is then idle with nothing held, and GetLoadError says
// why. PlayModule(NULL, 0, 0) releases the song, as it stops live playback.
MODPLAYER_API int32_t OpenModule(const void* data, int32_t size, uint32_t flags);

// Writes up to `frames` stereo frames into `out` (2 x frames signed 16-bit
// values, left first, native byte order) and returns how many it wrote:
// `frames`, fewer only when a song opened with PLAY_NO_LOOP ends (the player
// then releases it and becomes idle, as live playback does at the end: 0 on
// every later call). While paused the frames are silence and the song holds.
// 0 when nothing is open for pulling (idle, or live playback). With null
// `out` nothing is written, as for 0 frames; a pending seek is still carried
// out. Allocates nothing; costs about one buffer's rendering per 1024 frames.
MODPLAYER_API uint32_t RenderFrames(int16_t* out, uint32_t frames);

// Instances: the operations above act on one built-in player. A host that
// plays several songs at once (music and a jingle, a crossfade, a renderer
// that uses every core) makes a player of its own for each, in memory it
// provides: static storage, its own allocation or a thread's stack that
// outlives the player's use, of any alignment. The player itself still takes
// no heap: each instance has its own page pool for its song. Pull mode at the
// host's own rate (8000 to 192000 Hz) and float output are the instances'.
//
//   #include <modplayer/player.h>
//   #include <stdio.h>
//
//   static unsigned char musicMemory[MODPLAYER_MEMORY_BYTES], jingleMemory[MODPLAYER_MEMORY_BYTES];
//   static float music[2 * 441], jingle[2 * 441];
//   modplayer* a = modplayer_init(musicMemory, sizeof musicMemory);
//   modplayer* b = modplayer_init(jingleMemory, sizeof jingleMemory);
//   uint32_t got, k;
//   if (modplayer_open(a, "song.xm", 0, PLAY_FROM_FILE | PLAY_FLOAT, 44100) == 0 ||
//       modplayer_open(b, "song.xm", 0, PLAY_FROM_FILE | PLAY_FLOAT | PLAY_NO_LOOP, 44100) == 0) {
//     puts(modplayer_load_error(a));
//     return 1;
//   }
//   modplayer_seek(b, 30000);  // the jingle: the same song from 0:30
//   do {
//     modplayer_render_float(a, music, 441);  // 10 ms at 44100 Hz, stereo
//     got = modplayer_render_float(b, jingle, 441);
//     for (k = 0; k < 2 * got; ++k) music[k] += 0.5f * jingle[k];
//     /* ... the host plays the 441 frames of music ... */
//   } while (got == 441 && modplayer_elapsed_ms(b) < 32000);
//   modplayer_play(a, NULL, 0, 0);  // stop and release, before the memory goes
//   modplayer_play(b, NULL, 0, 0);
//
// Each operation below is the one above of the same meaning (modplayer_play
// is PlayModule, modplayer_render RenderFrames, modplayer_volume
// GetOutputVolume, modplayer_set_gain SetOutputGain, modplayer_stereo
// GetStereoSeparation, modplayer_module_info GetModuleInfo, ...), on the instance
// given; GetPlayerVersion and GetLoadErrorText need none.
// Threads: different instances may be used from different threads at once,
// with no lock between them; one instance is used as the built-in player is
// (its own playback thread in live playback, one host thread at a time for
// the rest). Live playback needs the sound device for itself: a second
// instance that starts while one plays fails with "the sound device is in
// use" where the device serves one program at a time. Live playback stays at
// 48000 Hz.
typedef struct modplayer modplayer;

// Enough bytes for an instance in every build of this version, for static
// storage; modplayer_size() gives the exact count.
#define MODPLAYER_MEMORY_BYTES 24576

// Bytes of memory an instance needs: the same for every instance of this
// library, at most MODPLAYER_MEMORY_BYTES.
MODPLAYER_API uint32_t modplayer_size(void);
// Makes an idle player in `memory` (size bytes, at least modplayer_size(),
// of any alignment) and returns it, within the memory's first 8 bytes; null
// when the memory is null or too small. The memory stays the host's: it
// stops the player (modplayer_play(player, NULL, 0, 0)) before it frees or
// reuses it.
MODPLAYER_API modplayer* modplayer_init(void* memory, uint32_t size);
// The built-in player as an instance: the operations above act on it, and
// its instance forms may go with them (modplayer_open at a rate of the
// host's, then RenderFrames, for one).
MODPLAYER_API modplayer* modplayer_builtin(void);

MODPLAYER_API int32_t modplayer_play(modplayer* player, const void* data, int32_t size, uint32_t flags);
// OpenModule at `rate` frames a second, 8000 to 192000; 0 means 48000 (a
// rate outside fails with "rate outside 8000..192000 Hz"). At 48000 the
// frames are exactly OpenModule's. At any rate the song keeps its pitch and
// tempo: the voices' steps are the 48000 Hz tables' factors taken at the
// rate (each rounded to nearest), a tick lasts rate x 2.5 / BPM frames
// (rounded down, as at 48000), and volume changes ramp over 64 x rate /
// 48000 frames (rounded to nearest). The queries' milliseconds are the song
// frames x 1000 / rate, rounded down, and a seek to ms goes to frame
// ms x rate / 1000, rounded down: time, duration, seeks and positions keep
// to the frame at that rate. With PLAY_FLOAT the player keeps a float copy
// of each buffer too, for modplayer_render_float and modplayer_render_planar
// (8 KB more of the song's memory).
MODPLAYER_API int32_t modplayer_open(modplayer* player, const void* data, int32_t size, uint32_t flags,
                                     uint32_t rate);
MODPLAYER_API uint32_t modplayer_render(modplayer* player, int16_t* out, uint32_t frames);
// RenderFrames' frames as floats, for a song opened with PLAY_FLOAT (else
// 0): interleaved stereo into `out` (2 x frames values), or planar into
// `left` and `right` (frames values each). They are the mix before the
// 16-bit output's rounding and clipping, so that a loud song keeps its
// peaks beyond 1.0: 1.0 is 32768 of the 16-bit output (a full-scale 16-bit
// sample is 32767 / 32768), times the output volume's multiplier. At full
// volume, x 32768 and rounded half away from zero and clipped to 32767, each
// value gives the 16-bit output exactly (magnitudes are rounded down to the
// next float to keep that). The same song position, pause, seek and end as
// modplayer_render, which may be called on the same player in between.
MODPLAYER_API uint32_t modplayer_render_float(modplayer* player, float* out, uint32_t frames);
MODPLAYER_API uint32_t modplayer_render_planar(modplayer* player, float* left, float* right, uint32_t frames);
MODPLAYER_API void modplayer_request_stop(modplayer* player);
MODPLAYER_API void modplayer_pause(modplayer* player);
MODPLAYER_API void modplayer_resume(modplayer* player);
MODPLAYER_API void modplayer_set_volume(modplayer* player, uint32_t step);
MODPLAYER_API void modplayer_set_gain(modplayer* player, int32_t tenthsDb);
MODPLAYER_API int32_t modplayer_gain(const modplayer* player);
MODPLAYER_API void modplayer_set_stereo(modplayer* player, uint32_t percent);
MODPLAYER_API uint32_t modplayer_stereo(const modplayer* player);
MODPLAYER_API void modplayer_set_interpolation(modplayer* player, uint32_t mode);
MODPLAYER_API uint32_t modplayer_interpolation(const modplayer* player);
MODPLAYER_API void modplayer_set_repeat(modplayer* player, int32_t count);
MODPLAYER_API int32_t modplayer_repeat(const modplayer* player);
MODPLAYER_API void modplayer_jump(modplayer* player, uint32_t order);
MODPLAYER_API void modplayer_seek(modplayer* player, uint32_t ms);
MODPLAYER_API void modplayer_set_device(modplayer* player, const char* name);
MODPLAYER_API uint32_t modplayer_levels(const modplayer* player);
MODPLAYER_API uint32_t modplayer_position(const modplayer* player);
MODPLAYER_API uint32_t modplayer_elapsed_ms(const modplayer* player);
MODPLAYER_API uint32_t modplayer_duration_ms(const modplayer* player);
MODPLAYER_API uint32_t modplayer_frames_from_order(modplayer* player, uint32_t order);
MODPLAYER_API const char* modplayer_title(const modplayer* player);
MODPLAYER_API const char* modplayer_load_error(const modplayer* player);
MODPLAYER_API uint32_t modplayer_load_error_code(const modplayer* player);
MODPLAYER_API uint32_t modplayer_volume(const modplayer* player);
MODPLAYER_API int32_t modplayer_is_playing(const modplayer* player);
MODPLAYER_API uint32_t modplayer_tracker_name(const modplayer* player, char* out);
MODPLAYER_API uint32_t modplayer_instrument_name(const modplayer* player, uint32_t instrument, char* out);
MODPLAYER_API uint32_t modplayer_sample_name(const modplayer* player, uint32_t instrument, uint32_t sample,
                                             char* out);
MODPLAYER_API int32_t modplayer_module_info(const modplayer* player, ModuleInfo* out);
MODPLAYER_API uint32_t modplayer_order(const modplayer* player, uint32_t position);
MODPLAYER_API uint32_t modplayer_pattern_rows(const modplayer* player, uint32_t pattern);
MODPLAYER_API int32_t modplayer_pattern_cell(const modplayer* player, uint32_t pattern, uint32_t row,
                                             uint32_t channel, ModuleCell* out);
MODPLAYER_API uint32_t modplayer_sample_count(const modplayer* player, uint32_t instrument);
MODPLAYER_API int32_t modplayer_sample_info(const modplayer* player, uint32_t instrument, uint32_t sample,
                                            ModuleSampleInfo* out);
MODPLAYER_API int32_t modplayer_channel_state(const modplayer* player, uint32_t channel, ChannelState* out);
MODPLAYER_API void modplayer_mute_channel(modplayer* player, uint32_t channel, int32_t muted);
MODPLAYER_API int32_t modplayer_channel_muted(const modplayer* player, uint32_t channel);
MODPLAYER_API uint32_t modplayer_heard_frame(const modplayer* player);
MODPLAYER_API int32_t modplayer_channel_note_starts(const modplayer* player, uint32_t channel, NoteStarts* out);
MODPLAYER_API int32_t modplayer_instrument_note_starts(const modplayer* player, uint32_t instrument,
                                                       NoteStarts* out);
MODPLAYER_API int32_t modplayer_sample_note_starts(const modplayer* player, uint32_t instrument, uint32_t sample,
                                                   NoteStarts* out);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MODPLAYER_PLAYER_H
