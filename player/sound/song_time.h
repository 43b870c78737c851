// Song time: the song's length, worked out by the sequencer alone, and seeks,
// which run the song forward without output.
#pragma once

#include <cstdint>

struct PlayerState;

// Runs the sequencer from its next tick on, without mixing, as rendering
// would (the host's pending jump included), until the song ends, and returns
// the frames played: the song-end detection (SetSongEndDetection) and the
// no-loop flag must be on, which end every song, at the latest where it
// reaches the longest length counted (10 hours, or 2^23 ticks x channels).
// Ticks after a row tick are counted without running them (SkipRestOfRow).
// The song is used up: the caller puts it back at its start or releases it.
uint64_t CountSongFrames(PlayerState& player);

// After a load: stores the song's duration (songDurationMs, durationIsEnd)
// played once from the start, ending where playback would return to a row
// already played or at the end of its order table, whichever comes first;
// then puts the song back at its start. The song-end detection and no-loop
// flags in force are kept. Host thread, before the song is rendered.
void MeasureSongDuration(PlayerState& player);

// The song frame a seek to `ms` goes to: ms x 48, except that a song that
// plays on past its duration (it loops, or repeats itself) goes no further
// than its duration.
uint64_t SeekTargetFrame(const PlayerState& player, uint32_t ms);

// Moves the song to the seek target of `ms` (SeekTargetFrame), as
// continuous playback from the start reaches it: from the start again when
// the target lies behind the song or a host jump has moved it, then without
// output up to the buffer that holds the target, which is rendered into
// the mix buffer (RenderBufferInPlace, LAND). Returns the target's frame
// within it, 0..1023 (the frames before it are not wanted), or SEEK_ENDED,
// the one negative value, when a song without looping ended on the way (its
// end lies before the target) or a stop was requested (stopRequest, checked
// at every tick of the run): the caller releases it as at its end. The
// rendering thread's.
constexpr int32_t SEEK_ENDED = -1;
int32_t SeekSong(PlayerState& player, uint32_t ms);
