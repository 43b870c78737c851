// The module player: plays one FastTracker 2 XM module at a time through the
// OSS sound device "/dev/dsp", from a playback thread of its own. A C99 and
// C++ header alike.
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
// pauses, volume changes and jumps are heard after that lag.
//
// Memory: the player's state is one fixed record of about 17 KB in the
// library's zero-initialised data. A loaded song lives in anonymous memory mappings that
// the player takes while loading and gives back whole when playback stops.
// The player does not use the heap (the C library takes one small block of its
// own when it starts the playback thread) and allocates nothing while a song
// plays.
//
// Threads: PlayModule starts the playback thread (a POSIX thread that takes
// no signals) and every stop ends it. Call the operations from one host
// thread, never from two at once. While a song plays, every operation but
// PlayModule only reads or writes single bytes and aligned 32-bit words that
// the playback thread shares, so none of them waits or blocks.
//
// Signals: RequestStop is the one operation that a signal handler may call
// (it is async-signal-safe). No other operation may be called from a handler:
// PlayModule in one, for instance, may unmap the song under a load that the
// handler interrupted.
//
// Failure: only PlayModule can fail, and it reports that by returning 0. The
// player prints nothing, sets no error code and throws nothing. Every other
// operation may be called at any time, idle or playing.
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

#ifdef __cplusplus
extern "C" {
#endif

// Flags of PlayModule (other bits are ignored).
enum {
  PLAY_FROM_MEMORY = 1,  // data is a module image of size bytes
  PLAY_FROM_FILE = 2,    // data is a NUL-terminated file path; size unused
  PLAY_NO_LOOP = 8,      // stop at the end of the song instead of looping
  PLAY_PAUSED = 16,      // start paused
};

// Starts a module, or with null data only stops.
//   data   an XM image in memory (PLAY_FROM_MEMORY) or a file path
//          (PLAY_FROM_FILE); with both flags the memory image is used.
//   size   the image's length in bytes; not used for a file.
//   flags  one source flag, plus PLAY_NO_LOOP and PLAY_PAUSED as wanted.
// First stops whatever plays, waiting for its playback thread to end (up to
// about 30 ms). Then, on the calling thread, opens "/dev/dsp", reads the whole
// module into the player's own memory (the image or file is not used again
// once the call has returned), fills the device with the song's first buffers
// and starts the playback thread. A song plays on at its restart position when
// its order list ends, unless PLAY_NO_LOOP is set: then it stops itself there
// and the player becomes idle as after a stop (a song so short that it ends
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
// the player is then idle, with the device closed and no memory held. The stop
// call (null data) returns size unchanged: PlayModule(NULL, 0, 0) gives 0.
MODPLAYER_API int32_t PlayModule(const void* data, int32_t size, uint32_t flags);

// Asks playback to end, from anywhere: a signal handler (it is
// async-signal-safe, a single atomic store and nothing else), another thread,
// or the host's own. The playback thread ends within a buffer (about 26 ms),
// paused or not, and the player is then idle as after the end of a song
// without looping: device closed, song memory released, queries 0. The host
// may then call PlayModule(NULL, 0, 0) as usual, or nothing; the next
// PlayModule reclaims the thread either way. A request made while
// PlayModule(data, ...) runs ends the song that call starts (at the playback
// thread's first turn); one made before the call, or while idle, is forgotten
// by it.
MODPLAYER_API void RequestStop(void);

// Holds the song: from the next buffer on the player sends silence and the
// song and GetElapsedMs stand still. Sound already in the device still plays
// out, and GetPosition follows it to where the song holds. The next
// PlayModule sets the pause anew from its flags.
MODPLAYER_API void PausePlayback(void);
// Lets a held song go on from where it stopped, with the next buffer.
MODPLAYER_API void ResumePlayback(void);

// Output volume in 26 steps of 2 dB: 25 is unity (the default), 24 is 2 dB
// quieter, 0 is silence; larger steps count as 25. Applied from the next
// buffer converted for output on; it may be set before the first start and
// stays in force across songs.
MODPLAYER_API void SetOutputVolume(uint32_t step);

// Playback goes on at order position `order` (low 16 bits), row 0, from the
// next row; a position at or beyond the song length means position 0. Meant
// for a playing song; a paused one moves when it resumes.
MODPLAYER_API void JumpToOrder(uint32_t order);

// Queries. Each returns one whole value, never a mix of two buffers, and all
// return 0 (the title "") while idle: before the first start, after a stop,
// after a failed start, after a non-looping song has ended and after a stop
// request has ended playback.

// GetLevels and GetPosition describe the same buffer: the one the device
// plays after the one it is playing now, so they run one buffer (21 ms) ahead
// of the ear, and a host shows them as they are, with no delay of its own.
// That holds across any number of pauses, resumes and jumps: the buffers of
// silence sent while paused count like the song's.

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
MODPLAYER_API uint32_t GetElapsedMs(void);
// The loaded module's title, up to 20 characters; never null. The text lives
// in the player and changes only when a song starts or stops.
MODPLAYER_API const char* GetModuleTitle(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MODPLAYER_PLAYER_H
