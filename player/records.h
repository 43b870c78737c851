// The player's records: one PlayerState per instance and the loaded song's records.
// Internal to the player; hosts include only player.h.
//
// Fields that both the host's thread and the playback thread touch while a song
// plays are bytes or aligned 32-bit words held in relaxed atomics, each with one
// writer at a time. Everything else belongs to one thread at a time: the
// loader's (host) thread while loading, the rendering thread while playing.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "player/player.h"

// MODs are a build option (player/CMakeLists.txt), on unless the build says otherwise.
#ifndef MODPLAYER_MOD
#define MODPLAYER_MOD 1
#endif

// Channel update flags, set by the sequencer and effects, read by UpdateChannel.
enum : uint8_t {
  CHANGE_PITCH = 1,
  CHANGE_VOLUME = 2,
  CHANGE_PANNING = 4,
  TRIGGER_NOTE = 8,
  KEEP_PITCH = 16,  // ProTracker: the tick sends no period; the voice keeps the one it was sent last
};

// Where a tone portamento slides, kept from the cell that set its target.
enum : uint8_t {
  TONE_PORTAMENTO_NONE = 0,
  TONE_PORTAMENTO_DOWN = 1,  // toward smaller periods
  TONE_PORTAMENTO_UP = 2,
};

// Output and timing constants.
constexpr uint32_t OUTPUT_RATE = 48000;           // frames per second of live playback, and by default
constexpr uint32_t LOWEST_RATE = 8000;            // the rates pull mode renders at
constexpr uint32_t HIGHEST_RATE = 192000;
constexpr uint32_t BUFFER_FRAMES = 1024;          // frames per rendered buffer
constexpr uint32_t BUFFER_BYTES = BUFFER_FRAMES * 4;  // 16-bit stereo
constexpr uint32_t STATS_RING_SIZE = 16;          // StatsRing entries
constexpr uint32_t MAX_CHANNELS = 64;
constexpr uint32_t MUTE_WORDS = MAX_CHANNELS / 32;  // a bit per channel
constexpr uint32_t MAX_SAMPLE_LENGTH = 0x400000;  // samples; longer ones fail the load
static_assert(OUTPUT_RATE == PLAYER_OUTPUT_RATE && BUFFER_FRAMES == PLAYER_BUFFER_FRAMES);

struct Sample;

// One pattern cell as unpacked by the loader.
struct NoteCell {
  uint8_t note;          // 0 none, 1..96 a note, 97 and above key-off
  uint8_t instrument;    // 0 none, else 1..instrument count
  uint8_t volumeColumn;  // the XM volume-column byte
  uint8_t effect;        // effect type 0..35 (0-9, then A=10 .. Z=35)
  uint8_t parameter;     // effect parameter
};
static_assert(sizeof(NoteCell) == 5);

struct PatternSlot {
  uint16_t rowCount;  // 1..256
  NoteCell* cells;    // rowCount x channelCount cells, row-major, channel 0 first; never null
                      // after a load (patterns without data share one zeroed grid)
};

constexpr uint32_t ENVELOPE_POINTS = 12;  // points stored per envelope
struct EnvelopePoint {
  uint16_t tick;   // ticks from the envelope's start
  uint16_t value;  // 0..64 as the tracker writes it; larger values count as 64 (PointValue)
};

// The value of an envelope point as every reader takes it: above 64 it
// counts as 64 (fixture: envelope-position-large-values).
constexpr int32_t ENVELOPE_TOP = 64;  // highest point value
inline int32_t PointValue(const EnvelopePoint& point) {
  return point.value > ENVELOPE_TOP ? ENVELOPE_TOP : point.value;
}

// An instrument's envelope type bits (volumeType, panningType).
constexpr uint8_t ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4;
constexpr bool EnvelopeOn(uint8_t type) { return type & ENVELOPE_ON; }

// The file's instrument header from its keymap onwards (read in one piece),
// after the 16 sample pointers. An instrument without samples is all zero.
// Names as the file stores them: a fixed width of bytes, padded with blanks
// or zeros (which the info calls drop), not terminated.
constexpr uint32_t ITEM_NAME_BYTES = 22;     // an instrument's or a sample's
constexpr uint32_t TRACKER_NAME_BYTES = 20;  // the tracker that saved the module

constexpr uint32_t INSTRUMENT_SAMPLES = 16;  // samples an instrument can hold

struct Instrument {
  Sample* samples[INSTRUMENT_SAMPLES];  // null where there is none
  uint8_t keymap[96];                 // sample number for notes 0..95
  EnvelopePoint volumeEnvelope[ENVELOPE_POINTS];   // values 0..64
  EnvelopePoint panningEnvelope[ENVELOPE_POINTS];  // values 0..64, 32 = centre
  uint8_t volumePointCount;           // points in use, 0..12 (the loader clamps)
  uint8_t panningPointCount;          // 0..12
  uint8_t volumeSustainPoint;   // point indices; below the count while the type bit is set
  uint8_t volumeLoopStart;
  uint8_t volumeLoopEnd;
  uint8_t panningSustainPoint;
  uint8_t panningLoopStart;
  uint8_t panningLoopEnd;
  uint8_t volumeType;        // ENVELOPE_ON, ENVELOPE_SUSTAIN, ENVELOPE_LOOP; 0 without points
  uint8_t panningType;       // the same bits
  uint8_t autoVibratoType;   // 0 sine, 1 square, 2 ramp down, 3+ ramp up
  uint8_t autoVibratoSweep;  // ticks to reach full depth
  uint8_t autoVibratoDepth;
  uint8_t autoVibratoRate;
  uint16_t fadeoutSpeed;  // twice the file's fadeout, modulo 65536
  char name[ITEM_NAME_BYTES];  // as stored
};
// The 208 bytes at instrument-header offsets 33..240 land on `keymap` up to `name`.
constexpr size_t INSTRUMENT_FILE_PART = 208;

// A sample: this header, then length + 3 signed 16-bit values (SampleData).
struct Sample {
  uint32_t length;      // sample values, below MAX_SAMPLE_LENGTH
  uint32_t loopStart;   // 0 without a loop
  uint32_t loopLength;  // loopStart + loopLength <= length; length without a loop
  // Volume to packing: the sample header's bytes 12..17 in the file's order.
  uint8_t volume;       // 0..64 as stored (not clamped)
  int8_t finetune;      // -128..127
  uint8_t is16Bit;      // 1 when the file held 16-bit data
  uint8_t panning;      // 0..255
  int8_t relativeNote;  // added to the cell's note
  uint8_t packing;      // the file's reserved byte; 0xAD = 4-bit compressed data
  uint8_t loopMode;     // 0 none, 1 forward, 2 ping-pong
  char name[ITEM_NAME_BYTES];  // as stored
};
static_assert(sizeof(Sample) % 4 == 0);

inline int16_t* SampleData(Sample* sample) { return reinterpret_cast<int16_t*>(sample + 1); }
inline const int16_t* SampleData(const Sample* sample) {
  return reinterpret_cast<const int16_t*>(sample + 1);
}
// After the values, the sample's loudness: the mean magnitude of each block
// of 2^LOUDNESS_BLOCK_BITS values, for the channel levels.
constexpr uint32_t LOUDNESS_BLOCK_BITS = 8;
constexpr uint32_t LoudnessBlocks(uint32_t length) { return (length + (1u << LOUDNESS_BLOCK_BITS) - 1) >> LOUDNESS_BLOCK_BITS; }
inline uint16_t* SampleLoudness(Sample* sample) { return reinterpret_cast<uint16_t*>(SampleData(sample) + sample->length + 3); }
inline const uint16_t* SampleLoudness(const Sample* sample) {
  return reinterpret_cast<const uint16_t*>(SampleData(sample) + sample->length + 3);
}
// Bytes of a sample's piece: the record, length + 3 values and the loudness.
constexpr uint64_t SampleBytes(uint32_t length) {
  return sizeof(Sample) + (uint64_t(length) + 3 + LoudnessBlocks(length)) * sizeof(int16_t);
}

struct Voice;

struct Channel {
  uint8_t note;             // last cell note - 1, 0..95; indexes the keymap
  uint8_t updateFlags;      // CHANGE_* and TRIGGER_NOTE
  uint8_t instrumentIndex;  // the instrument playing: the one selected at the last note start
  uint8_t selectedInstrument;  // the last cell instrument - 1, which the next note start plays
  Voice* currentVoice;      // the voice of the pair playing the current note
  int32_t period;           // current period (smaller is higher)
  int32_t volume;           // clamped to 0..64 by the channel update
  int32_t volumeDelta;      // this tick's volume offset (tremolo), kept into a row tick that goes on with it
  int32_t periodDelta;      // this tick's period offset (vibrato, arpeggio, auto-vibrato)
  int32_t panning;          // 0..255, 128 = centre
  // From here to panningEnvelopeDone: the block an instrument reset clears.
  int32_t volumeEnvelopeTick;    // ticks elapsed on the volume envelope
  int32_t volumeEnvelopePoint;   // index of the next point to reach
  int32_t volumeEnvelopeSlope;   // 8.8 per tick
  int32_t panningEnvelopeTick;
  int32_t panningEnvelopePoint;
  int32_t panningEnvelopeSlope;  // 8.8 per tick
  int32_t autoVibratoDepth;      // 8.8, set on the first tick after the reset
  int32_t autoVibratoGrowth;     // 8.8 added a tick while the depth grows, 0 once grown
  int32_t autoVibratoPosition;   // phase 0..255
  uint8_t autoVibratoStarted;    // 1 once the first tick after the reset has set the depth
  uint8_t retrigCounter;         // R's steps since its last retrigger
  uint8_t keyOff;                // non-zero from a key-off to the next instrument reset
  uint8_t volumeEnvelopeDone;    // 1 once the last volume point is reached
  uint8_t panningEnvelopeDone;
  int32_t volumeEnvelopeValue;   // 8.8
  int32_t envelopeVolume;        // 0..64; 64 without a volume envelope
  int32_t fadeoutVolume;         // 0..65536; 65536 = no fade
  int32_t panningEnvelopeValue;  // 8.8
  int32_t envelopePanning;       // 8.8, 0..64 x 256, 32 x 256 = centre
  int32_t notePeriod;            // period of the last note read from a cell
  int32_t portaTarget;           // tone portamento target period
  uint8_t realNote;              // note - 1 + relative note, modulo 256
  int8_t finetune;               // finetune of the note playing: its sample's, or E5y's
  int32_t vibratoOffset;         // period offset of the last tick's vibrato step, 0 after a tick without one
  uint8_t portamentoUpMemory;    // effect 1
  uint8_t portamentoDownMemory;  // effect 2
  uint8_t extraFineDownMemory;   // X2
  uint8_t extraFineUpMemory;     // X1
  uint8_t volumeSlideMemory;     // effects 5, 6 and A
  uint8_t panningSlideMemory;    // P
  uint8_t retrigVolumeChange;    // R, x
  uint8_t retrigInterval;        // R, y (ticks)
  uint8_t tonePortamentoSpeed;
  uint8_t tonePortamentoDirection;  // TONE_PORTAMENTO_*, set with the target
  uint8_t glissando;             // 1 while E3x (x > 0) rounds tone portamento to semitones
  uint8_t vibratoPosition;  // 0..63
  uint8_t vibratoSpeed;
  int8_t vibratoDepth;
  uint8_t tremoloPosition;  // 0..63
  uint8_t tremoloSpeed;
  int8_t tremoloDepth;
  uint8_t tremorOnTime;          // T, x: ticks on after the first
  uint8_t tremorOffTime;         // T, y: ticks off after the first
  uint8_t tremorOn;              // 1 in the tremor's on phase
  int8_t tremorCountdown;        // ticks left in the phase, -1..15
  uint8_t tremorMuted;           // 1 while a tremor's off phase silences the channel
  uint8_t waveformControl;       // low nibble vibrato, high nibble tremolo
  uint8_t fineVolumeUpMemory;    // EAx
  uint8_t fineVolumeDownMemory;  // EBx
  uint8_t finePortaUpMemory;     // E1x
  uint8_t finePortaDownMemory;   // E2x
  uint8_t delayedPeriodPending;  // ProTracker: a note delayed past its row left its period for the next row tick
  uint8_t sampleOneWord;         // ProTracker: 1 when a sample offset the block could not take left it one word
  uint8_t noteOneWord;           // ProTracker: sampleOneWord as the note about to start took it
  uint8_t voicePlayed;           // ProTracker: 1 once a note has started in the channel (its voice runs on)
  // The rarely used last (the fields above sit within a short offset of the
  // record's start, which takes shorter instructions).
  // size: 90 bytes against these four after `panning`.
  uint8_t loopCount;             // pattern loop repetitions left, 0 when not looping
  int32_t loopRow;               // pattern loop start row
  uint32_t sampleOffsetMemory;   // last non-zero sample offset parameter x 256
  uint32_t sampleStart;          // ProTracker: the start pointer, where the channel's notes start in its
                                 // sample (9xx moves it, an instrument number resets it)
};

// Two per channel: the pair of channel c is voices 2c and 2c + 1.
struct Voice {
  // From voiceVolume to rampIncLeft: the fields a hand-over copies to the partner.
  int32_t voiceVolume;   // 0..127 in normal use
  int32_t scaledVolume;  // the same volume in 0..8160, which the pan law splits into the targets
  int32_t voicePanning;  // 0..255
  uint32_t startOffset;  // sample position at which the next note start begins
  int32_t targetRight;   // volume the mixer ramps to, 0..128 in normal use
  int32_t targetLeft;
  int32_t positionInt;   // 32.32 play position, integer part (signed)
  uint32_t stepFrac;     // 32.32 step per output frame, fraction
  uint32_t stepInt;      // integer part
  uint16_t lastTargetRight;  // low 16 bits of targetRight at the last ramp set-up
  uint16_t lastTargetLeft;
  int32_t rampIncRight;  // change of currentRight per frame while ramping
  int32_t rampIncLeft;
  const Sample* sample;   // null = silent
  uint32_t positionFrac;  // 32.32 play position, fraction in units of 2^-32
  int32_t currentRight;   // volume in use, 1/64 of a target unit
  int32_t currentLeft;
  uint16_t rampFrames;    // frames left in the ramp, 0 when none
  uint8_t backward;       // 1 while a ping-pong loop plays backwards
  uint8_t muted;          // 1 while the host mutes the voice's channel: targets 0, a ramp ends at 0
  uint32_t blockEnd;      // ProTracker: where the note's first block ends, after which its loop plays; 0 after it
  const Sample* nextSample;  // ProTracker: the sample whose loop the voice takes at the end of what it
                             // plays (named by an instrument number without a note); null for none
};

// The song's header: plain values, whichever format the file had.
struct SongHeader {
  uint16_t songLength;       // 1..256
  uint16_t restartPosition;  // used only when below songLength
  uint16_t slotCount;        // pattern slots
  uint16_t defaultSpeed;     // ticks per row at the start as the file gives it (the start clamps it)
  uint16_t defaultBpm;       // likewise
  uint8_t instrumentCount;   // 0..255
  uint8_t linearPeriods;     // 1: the linear frequency table; 0: Amiga periods
  uint8_t orderTable[256];   // pattern number by order position
};

// What kind of module is loaded and by whose rules it plays.
enum : uint8_t { FORMAT_XM, FORMAT_MOD };
enum : uint8_t { PLAYBACK_FASTTRACKER, PLAYBACK_PROTRACKER };
struct SongFormat {
  uint8_t kind;          // FORMAT_XM or FORMAT_MOD
  uint8_t playbackMode;  // PLAYBACK_FASTTRACKER, or for a MOD PLAYBACK_PROTRACKER
  uint8_t family;        // a MOD's ModFamily (loader/mod.h)
  char signature[5];     // a MOD's signature and a zero; "" for a 15-sample file
};

// The song as the loader builds it: only read while it plays. Its arrays live
// in the instance's page pool, from the load to the release.
struct Song {
  SongHeader header;          // the module's header
  PatternSlot* patternSlots;  // slotCount entries
  Instrument* instruments;    // one per instrument of the module
  Sample emptySample;         // all zero: stands in where a keymap leads nowhere
  char titleText[24];         // up to 20 characters and a terminating zero
  SongFormat format;          // set by the loader
};

// Whether the loaded song plays by ProTracker's rules, which the sequencer
// and the effects read where they differ from the XM rules.
inline bool ProTrackerRules(const SongFormat& format) {
  return MODPLAYER_MOD && format.playbackMode == PLAYBACK_PROTRACKER;
}
inline bool ProTracker(const Song& song) { return ProTrackerRules(song.format); }

// How a song ends, kept by the sequencer on the rendering thread. A song
// without looping plays its last row to the end before it stops; tools may ask
// for it also to end where playback would return to a row already played.
struct SongEndState {
  uint8_t noLoop;           // 1: the song ends at the end of the order table (set by the load)
  uint8_t endPending;       // 1: the song ends at the next row tick unless a position is written
  uint8_t detectRepeats;    // 1: also end where playback returns to a row already played (tools)
  uint8_t countingOnly;     // 1 while the duration is counted: rows run, channels and voices rest
  int32_t leftOrder;        // pending order the last row tick left behind (-2 after a reset)
  int32_t leftRow;          // pending row likewise; a different value was written by the host
  int32_t loopOrder;        // order position of the pattern loop being repeated, -1 none
  int32_t loopFirstRow;     // first row the loop repeats
  int32_t loopLastRow;      // row of the loop's jump back
  uint8_t endedAtRepeat;    // 1 once detectRepeats ended the song (not the end of the order table)
  int32_t repeatsLeft;      // passes still to play where the song would end, -1 for ever (from the start)
  // With detectRepeats, how much song the record holds: the rows played since
  // it began, in ticks and in frames (the song's length limit).
  uint64_t ticksPlayed;
  uint64_t framesPlayed;
  // A loop's state saved at row ticks 1, 2, 4, 8, ... after it began: meeting
  // it again tells a loop that never ends. The row, then each channel's loop
  // start row and count.
  uint32_t loopStatesSaved;   // row ticks in the loop up to the next save
  uint32_t loopRowsSinceSave;
  uint8_t savedLoopState[1 + 2 * MAX_CHANNELS];
  uint8_t visitedRows[256 * 256 / 8];  // bit order * 256 + row set once that row has played
};

// Words of the song's pool memory that the rendering thread writes and the
// host reads while a song plays, each whole (relaxed atomic accesses).
inline void StoreWord(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }
inline uint32_t LoadWord(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }

// One channel as a buffer leaves it, for the channel queries (StoreWord,
// LoadWord).
struct ChannelView {
  uint32_t noteWord;   // note | instrument << 8 | volume << 16 | panning << 24; 0 note: silent
  uint32_t frequency;  // Hz
  uint32_t level;      // 0..32767
};
// The note starts heard of a channel, an instrument or a sample.
struct NoteStartRecord {
  uint32_t count;  // starts heard since the song's start
  uint32_t frame;  // song frame of the latest
};
// A note start rendered but not yet heard.
struct PendingNoteStart {
  uint32_t frame;  // song frame, low 32 bits
  uint8_t channel;
  uint8_t instrument;  // 0xFF: none the module has
  uint8_t sample;      // 0..15, 0xFF: none
};
// Note starts kept for a channel per buffer: at most one a tick, and a
// buffer holds at most three tick starts (the fastest tempo, 255 BPM, gives
// 470 frames a tick); one more for safety.
constexpr uint32_t NOTE_STARTS_PER_CHANNEL_BUFFER = 4;
// Records of one instrument: its own, then one per sample slot.
constexpr uint32_t RECORDS_PER_INSTRUMENT = 17;

// What the host watches of the channels: their state buffer by buffer, the
// note starts as heard, and the mutes it asks for.
struct ChannelWatch {
  ChannelView* views;         // STATS_RING_SIZE x channelCount, by StatsRing entry (pool)
  NoteStartRecord* starts;    // channelCount, then RECORDS_PER_INSTRUMENT per instrument (pool)
  PendingNoteStart* pending;  // a queue of pendingCapacity, oldest at pendingFirst (pool; rendering thread)
  uint32_t pendingCapacity;   // (STATS_RING_SIZE + 1) buffers of NOTE_STARTS_PER_CHANNEL_BUFFER per channel
  uint32_t pendingFirst;
  uint32_t pendingCount;
  uint32_t entryEndFrame[STATS_RING_SIZE];  // song frame at the end of each entry's buffer (rendering thread)
  std::atomic<uint32_t> heardFrame;         // song frame at the end of what is heard (rendering thread writes)
  std::atomic<uint32_t> muteRequest[MUTE_WORDS];  // the host's mutes: bit c % 32 of word c / 32; kept across songs
  uint32_t mutesInForce[MUTE_WORDS];              // the requests as the last buffer took them (rendering thread)
};

// What follows from an instance's output rate, fixed at each start
// (SetOutputRate). Each is the 48000 Hz value scaled, rounded to nearest.
struct RateScale {
  uint32_t rate;              // output frames a second, 8000..192000
  uint32_t linearStepFactor;  // the linear table's 16.16 step factor: round(2^24 x 8363 / rate)
  uint32_t amigaStepFactor;   // an Amiga period times its 16.16 step: round(65536 x 1712 x 8363 / rate)
  uint32_t rampFrames;        // frames of a volume ramp: round(64 x rate / 48000), 64 at 48000
};
// What follows from an output rate of 8000..192000 Hz; each factor fits 32
// bits down to 8000 Hz (117 288 600 for the Amiga one).
constexpr uint32_t RoundedQuotient(uint64_t dividend, uint32_t divisor) {
  return uint32_t((dividend + divisor / 2) / divisor);
}
constexpr RateScale ScaleFor(uint32_t rate) {
  constexpr uint64_t BASE_HERTZ = 8363;                      // the middle note's, at the tables' reference periods
  constexpr uint64_t LINEAR_STEP_SCALE = uint64_t(1) << 24;  // the linear table's top plays 8363 Hz
  constexpr uint64_t AMIGA_STEP_SCALE = uint64_t(65536) * 1712;  // Amiga period 1712 plays 8363 Hz
  constexpr uint64_t RAMP_FRAMES_AT_48000 = 64;
  return {rate, RoundedQuotient(LINEAR_STEP_SCALE * BASE_HERTZ, rate), RoundedQuotient(AMIGA_STEP_SCALE * BASE_HERTZ, rate),
          RoundedQuotient(RAMP_FRAMES_AT_48000 * rate, OUTPUT_RATE)};
}
static_assert(ScaleFor(OUTPUT_RATE).linearStepFactor == 2923080 && ScaleFor(OUTPUT_RATE).amigaStepFactor == 19548100 &&
              ScaleFor(OUTPUT_RATE).rampFrames == 64);
// Whole milliseconds of `frames` song frames at the scale's rate, rounded
// down (frames / 48 at 48000 Hz).
inline uint32_t SongMilliseconds(uint64_t frames, const RateScale& scale) {
  return uint32_t(frames * 1000 / scale.rate);
}

// The song's position and timing, its channels and the voices they drive
// (the mixer is handed the voices), and what the host watches of them. The
// rendering thread's while a song plays.
struct SequencerState {
  uint32_t framesToNextTick;     // frames still to mix before the next tick; 0 = tick first
  int32_t globalVolume;          // 0..64
  int32_t tick;                  // 0 on the row tick .. speed + patternDelayTicks - 1
  int32_t speed;                 // ticks per row, 1..31 (the header clamped, F00 ignored)
  int32_t orderIndex;            // current order position
  int32_t row;                   // current row
  int32_t patternDelayTicks;     // extra ticks of the current row (EEx)
  std::atomic<int32_t> nextOrder;  // pending order, -1 none; written by the host too
  std::atomic<int32_t> nextRow;    // pending row, -1 none; written by the host too
  uint32_t channelCount;         // 1..64
  Voice* voices;                 // 2 x channelCount
  Channel* channels;             // channelCount
  uint32_t framesPerTick;        // output frames per tick, never 0
  RateScale scale = ScaleFor(OUTPUT_RATE);  // the output rate and what follows from it (48000 Hz until a start)
  uint8_t globalVolumeSlideMemory;  // effect H
  uint8_t globalVolumeTouched;      // 1 when G or H ran on the tick being processed
  uint64_t songFrames;           // song frames rendered since the start, paused buffers not counted
  SongEndState songEnd;          // the end of the song (tools set detectRepeats)
  ChannelWatch watch;            // what the host watches of the channels: views, note starts, mutes
};

struct ModuleSource {
  bool (*SourceOpen)(struct LoadCursor& cursor);  // false when the file cannot be opened
  void (*SourceRead)(struct LoadCursor& cursor, void* destination, int32_t count);
  void (*SourceClose)(struct LoadCursor& cursor);
};

// Where the loader reads: the module image or file, while a start loads it.
struct LoadCursor {
  ModuleSource source;        // the source operations in use
  const uint8_t* sourceBase;  // first byte of a memory image (a file's path)
  int32_t sourceSize;         // source size in bytes; all ones for a file
  int32_t sourcePos;          // current source position
  int32_t sourceFd;           // module file descriptor while loading
  int32_t cacheStart;         // file offset of the cached 8 KB block, INT32_MIN when empty
  uint8_t* cache;             // the 8 KB file cache: the idle mix buffer
  uint32_t knownFileEnd;      // end of the file as a short read showed it, all ones while unknown
};

// What one rendered buffer leaves for the queries; both words describe the
// same buffer, so that levels and position keep one relation to the ear.
struct StatsEntry {
  std::atomic<uint32_t> levelWord;     // left mean level << 16 | right mean level
  std::atomic<uint32_t> positionWord;  // order << 16 | row at the buffer's end (held while paused)
};

// The queries' view of the rendered buffers (the renderer writes, the host reads).
struct StatsState {
  int32_t ringCount;                   // StatsRing indices in use, 2..16
  int32_t ringWriteIndex;              // StatsRing index of the buffer being rendered
  std::atomic<int32_t> ringReadIndex;  // index read by the queries: one step per buffer handed to the device, paused or not (thread writes)
  std::atomic<uint32_t> elapsedMs;     // milliseconds of song rendered (thread writes); in pull mode those handed out
  std::atomic<uint32_t> songDurationMs;  // GetSongDurationMs, worked out at the start; 0 while idle
  StatsEntry statsRing[STATS_RING_SIZE];
};

// Whether the song keeps to its own course, and how it ends (rendering
// thread; the host at the start).
struct SongTime {
  uint8_t songDetoured;   // 1 once a host jump was taken since the song's start
  uint8_t durationIsEnd;  // 1: the song stops at its duration (no looping, order table end reached)
};


// volumeScale of full volume: the output multiplier is 1.15 fixed point.
constexpr uint32_t UNITY_VOLUME = 32768;

// pendingJump while the host has asked for no jump.
constexpr uint32_t NO_PENDING_JUMP = 0xFFFFFFFF;
// pendingSeek while the host has asked for no seek; a seek further than the
// longest song measured asks for the same as one to 0xFFFFFFFE ms.
constexpr uint32_t NO_PENDING_SEEK = 0xFFFFFFFF;

// The host's requests to the renderer: single atomic words, each written by
// the host (the stop request from anywhere) and taken by the renderer.
struct HostRequests {
  std::atomic<int32_t> stopRequest;    // non-zero asks the playback thread to end (host, signal handlers, thread)
  std::atomic<uint8_t> pausedFlag;     // non-zero while paused
  std::atomic<uint32_t> volumeScale;   // 1..UNITY_VOLUME, 0 only before the first start
  std::atomic<uint32_t> pendingJump;   // order << 16 | row, NO_PENDING_JUMP none (the row tick takes it)
  std::atomic<uint32_t> pendingSeek;   // ms, NO_PENDING_SEEK none
  // The mix's shaping before the clamp, zero (as the record starts) for
  // today's sound: every default is the zero value.
  std::atomic<int32_t> gainTenthsDb;   // the gain asked, -960 (muted) .. 120
  std::atomic<int32_t> gainOffset;     // the gain's 16.16 factor less unity (65536)
  std::atomic<int32_t> stereoOffset;   // the stereo separation percent less 100: -100 .. 100
  std::atomic<uint8_t> nearestSample;  // 1: no interpolation, the nearest sample value
  std::atomic<int32_t> repeatCount;    // passes after the first before a song ends, -1 for ever
};
// A stop request may come from a signal handler: its store must not take a lock.
static_assert(std::atomic<int32_t>::is_always_lock_free);

struct DeviceCalls;

struct DeviceBackend;

// A failure text being composed: pieces appended, cut short at its size.
struct FailureText {
  char text[200];
};

// The sound device and the playback thread of live playback.
struct OutputState {
  const DeviceCalls* calls;            // the OSS device calls in use; null: the C library's
  const DeviceBackend* backend;        // the backend of the open device, null while closed
  int32_t deviceFd;                    // OSS: the descriptor (never 0 while open), 0 when closed
  void* pcm;                           // ALSA: the PCM handle
  int32_t heldBuffers;                 // buffers of 1024 frames the device holds (its set-up)
  const char* deviceName;              // the name the open device was found by (host)
  const char* deviceChoice;            // SetSoundDevice's name, null for the default order (host)
  std::atomic<uint8_t> threadPlaying;  // 1 from the thread's start until its own release (release order), else 0
  uint8_t threadJoinable;              // 1 from the thread's start until StopPlayback joins it (host only)
  pthread_t threadHandle;              // the playback thread, valid while threadJoinable (host only)
};

// The buffer that the next-buffer step rendered last (its 16-bit output at
// the start of the mix buffer), for either driver (the playback thread,
// RenderFrames). The rendering thread's.
struct HeldBuffer {
  uint64_t startFrame;  // song frame at the start of the buffer
  uint32_t songFrames;  // song frames it holds: 1024, or 0 for a paused buffer
};

// Pull rendering: the host takes the frames of the held buffer piecewise,
// and the next buffer is rendered when it has taken them all. Written only
// by the thread that drives pull mode (the host's).
struct PullState {
  uint8_t open;          // 1 while a song is open for pulling (OpenModule until its release)
  uint32_t framesTaken;  // frames of the held buffer handed out, 0..1024; 1024: none held
  float* floatMix;       // with PLAY_FLOAT, the held buffer's samples as floats (pool), else null
};

struct PoolBlock;

// Why the last start (PlayModule or OpenModule) failed: the public codes
// (player.h says what each means), for the player's own use.
enum class LoadError : uint8_t {
  NONE = LOAD_ERROR_NONE,
  NO_SOURCE_FLAG = LOAD_ERROR_NO_SOURCE_FLAG,
  NO_DATA = LOAD_ERROR_NO_DATA,
  NEGATIVE_SIZE = LOAD_ERROR_NEGATIVE_SIZE,
  CANNOT_OPEN_FILE = LOAD_ERROR_CANNOT_OPEN_FILE,
  NOT_XM = LOAD_ERROR_NOT_XM,
  UNKNOWN_FORMAT = LOAD_ERROR_UNKNOWN_FORMAT,
  BAD_MOD = LOAD_ERROR_BAD_MOD,
  TRUNCATED = LOAD_ERROR_TRUNCATED,
  BAD_PATTERN = LOAD_ERROR_BAD_PATTERN,
  BAD_INSTRUMENT = LOAD_ERROR_BAD_INSTRUMENT,
  SAMPLE_TOO_LARGE = LOAD_ERROR_SAMPLE_TOO_LARGE,
  OUT_OF_MEMORY = LOAD_ERROR_OUT_OF_MEMORY,
  NO_DEVICE = LOAD_ERROR_NO_DEVICE,
  DEVICE_FORMAT = LOAD_ERROR_DEVICE_FORMAT,
  DEVICE_ROOM = LOAD_ERROR_DEVICE_ROOM,
  ENDED_IN_START = LOAD_ERROR_ENDED_IN_START,
  NO_THREAD = LOAD_ERROR_NO_THREAD,
  DEVICE_BUSY = LOAD_ERROR_DEVICE_BUSY,
  BAD_RATE = LOAD_ERROR_BAD_RATE,
  DEVICE_LOST = LOAD_ERROR_DEVICE_LOST,
  COUNT = LOAD_ERROR_COUNT,
};

// One player instance: every record of one song's playback. Instances share
// nothing, so each may be driven from a thread of its own.
struct PlayerState {
  HostRequests requests;     // pause, volume, jump, seek and stop, as the host asks them
  uint8_t loadError;         // LoadError of the last start (host)
  PoolBlock* poolHead;       // first block of the instance's page pool, null when empty
  SongTime time;             // the song's course (rendering thread)
  HeldBuffer held;           // the buffer rendered last (rendering thread)
  PullState pull;            // pull rendering (the host's thread)
  OutputState output;        // device and playback thread
  LoadCursor load;           // the loader's source (host, while loading)
  StatsState stats;          // what the queries read
  Song song;                 // the loaded song (loader, then read-only)
  FailureText loadErrorText; // a device failure's own words, "" for the others (host)
  // The records of some kilobytes last, so that the others lie at shorter
  // offsets from the instance's address. size: 114 bytes on x86-32 against
  // the sequencer first, which would save 9 on x86-64.
  SequencerState sequencer;  // song position and timing (render thread while playing)
  alignas(8) uint8_t mixBuffer[8192];  // 1024 frames of s32 sums, then s16 output; file cache while loading
};

// The built-in instance of today's operations (PlayModule, RenderFrames, ...),
// zero at program start. Only the public layer names it; the project's tests
// and tools reach it through player/builtin.h.
extern PlayerState playerState;

// The tracker name's TRACKER_NAME_BYTES follow the instruments in the piece
// that holds the song's arrays (loaded songs only).
inline char* TrackerName(const Song& song) {
  return reinterpret_cast<char*>(song.instruments + song.header.instrumentCount);
}

inline int32_t* MixSums(PlayerState& player) { return reinterpret_cast<int32_t*>(player.mixBuffer); }
