// The module player: plays one FastTracker 2 XM module at a time through the
// OSS sound device "/dev/dsp", from a playback thread of its own (live
// playback), or renders it into the host's own buffers when the host asks
// for frames (pull mode, see OpenModule). A C99 and C++ header alike.
//
//   #include <modplayer/player.h>   // link with -lmodplayer (pkg-config modplayer)
//
//   if (PlayModule("song.xm", 0, PLAY_FROM_FILE) == 0) return;  // nothing plays
//   ...                              // the song plays while the host works
//   PlayModule(NULL, 0, 0);         // stop; releases the device and the song
//
// Sound: 48000 frames a second, two channels interleaved left first, signed
// 16-bit little-endian samples, rendered in buffers of 1024 frames (21 1/3 ms).
// The device is asked for at most 16 fragments of one buffer each and is kept
// full, so what is heard lags what is rendered by up to 16 buffers (341 ms);
// pauses, volume changes, jumps and seeks are heard after that lag. Pull
// mode renders the same buffers and hands them out piecewise, without lag.
//
// Memory: the player's state is one fixed record of about 17 KB in the
// library's zero-initialised data. A loaded song lives in anonymous memory mappings that
// the player takes while loading and gives back whole when playback stops
// (a song that live playback ended by itself, at its end or on a stop
// request, keeps them until the next start or stop, so that a host reading
// its information meanwhile reads memory that is still there).
// The player does not use the heap (the C library takes one small block of its
// own when it starts the playback thread) and allocates nothing while a song
// plays.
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

// Flags of PlayModule and OpenModule (other bits are ignored).
enum {
  PLAY_FROM_MEMORY = 1,  // data is a module image of size bytes
  PLAY_FROM_FILE = 2,    // data is a NUL-terminated file path; size unused
  PLAY_NO_LOOP = 8,      // stop at the end of the song instead of looping
  PLAY_PAUSED = 16,      // start paused
  PLAY_END_AT_REPEAT = 32,  // with PLAY_NO_LOOP: also stop where the song would play a
                            // row it has played (a jump back, as most songs loop)
};

// Starts a module, or with null data only stops.
//   data   an XM image in memory (PLAY_FROM_MEMORY) or a file path
//          (PLAY_FROM_FILE); with both flags the memory image is used.
//   size   the image's length in bytes; not used for a file.
//   flags  one source flag, plus PLAY_NO_LOOP, PLAY_END_AT_REPEAT and
//          PLAY_PAUSED as wanted.
// First stops whatever plays (a pulled song too), waiting for its playback
// thread to end (up to about 30 ms). Then, on the calling thread, opens
// "/dev/dsp", reads the whole module into the player's own memory (the image
// or file is not used again once the call has returned), works out its
// duration (GetSongDurationMs), fills the device with the song's first
// buffers and starts the playback thread. A song plays on at its restart position when
// its order list ends, unless PLAY_NO_LOOP is set: then it stops itself there
// (with PLAY_END_AT_REPEAT too also where it would play a row again: a jump
// back to an earlier order, a pattern loop that never ends; it then lasts its
// duration, GetSongDurationMs) and the player becomes idle as after a stop (a song so short that it ends
// while the device is being filled does not start). The output volume set by
// SetOutputVolume stays; pause is set by PLAY_PAUSED alone.
// Result: non-zero when the song plays: the number of the sound device's
// descriptor, for information only. The descriptor is the player's: do not
// write, configure or close it, and never use the number once the song has
// ended. The player closes the descriptor itself when a song without looping
// ends or a stop request ends playback, and the host's next open() may then
// return the same number for a file of its own, which the player never
// touches. 0 when the song does not play: no source flag,
// no sound device, a device that refuses 48000 Hz 16-bit stereo or has room
// for fewer than two fragments, a file that cannot be opened, a module that is
// not a valid XM or does not fit in memory, or a thread that cannot start;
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
// without looping, a stop request), 2 while a song is open for pulling.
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

// The song's length in milliseconds, played once from the start: to its end
// for a song that ends, to the point where it starts to repeat for one that
// loops or jumps back to rows it has played. Worked out by the sequencer
// alone when the song starts (PlayModule, OpenModule), in a few milliseconds
// for a typical song (at most a fraction of a second whatever the module).
// A song that goes on without repeating counts as at most 10 hours; so does
// one that plays more than 262144 rows (sixteen times a song of 256 orders
// of 64 rows) before it repeats or ends. 0 while idle.
MODPLAYER_API uint32_t GetSongDurationMs(void);

// Playback goes on from the song time `ms`: the frames that follow are, to
// the frame, those that playback from the start without pauses or jumps
// gives at that time. A seek behind the song starts it again from its
// beginning, and so does any seek after a JumpToOrder has been taken (the
// song is then off its own course); otherwise the song runs forward from
// where it is, without output, thousands of times faster than real time (a
// few tens of milliseconds for five minutes of a typical song).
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
  LOAD_ERROR_NO_DEVICE,         // "no sound device": "/dev/dsp" cannot be opened (PlayModule)
  LOAD_ERROR_DEVICE_FORMAT,     // "the sound device refuses 48000 Hz 16-bit stereo"
  LOAD_ERROR_DEVICE_ROOM,       // "the sound device has room for fewer than two buffers"
  LOAD_ERROR_ENDED_IN_START,    // "the song ended while the sound device was filled": a song
                                //   without looping that is shorter than the device's buffer
                                //   (it was heard whole)
  LOAD_ERROR_NO_THREAD,         // "cannot start the playback thread"
  LOAD_ERROR_COUNT              // the number of codes
};
// LOAD_ERROR_NONE ("") after a successful start and before any; a stop
// leaves the code as it is. The texts are never null and are constants that
// live as long as the program; GetLoadErrorText gives the text of any code
// ("" for codes from LOAD_ERROR_COUNT on).
MODPLAYER_API uint32_t GetLoadErrorCode(void);
MODPLAYER_API const char* GetLoadErrorText(uint32_t code);
MODPLAYER_API const char* GetLoadError(void);

// Pull mode: the host renders the song into its own buffers, from its own
// audio callback (SDL, a game engine, a file writer), with no sound device
// and no thread of the player's.
//
//   if (OpenModule(image, size, PLAY_FROM_MEMORY) == 0) puts(GetLoadError());
//   while (RenderFrames(samples, 512) == 512) ...  // 512 frames, 1024 values
//   PlayModule(NULL, 0, 0);                        // release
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

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MODPLAYER_PLAYER_H
