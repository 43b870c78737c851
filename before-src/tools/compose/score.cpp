// The score: D minor at 187.5 beats per minute (speed 2, 125 BPM: a row is
// 40 ms, an eighth note 4 rows, a bar 32 rows). Each part of the arrangement
// is written lane by lane from short per-bar strings.
#include <cstring>
#include <string>

#include "compose.h"

namespace compose {
namespace {

constexpr int kChannels = 18;
constexpr int kBar = 32;   // rows per bar
constexpr int kStep = 2;   // rows per sixteenth note
constexpr uint8_t kKeyOff = 97;

enum Channel : int {
  KICK = 0, SNARE = 1, HATS = 2, BASS_LINE = 3, PERCUSSION = 4,
  PAD_LOW = 5,  // pad voices on 5, 6 and 7; the chord's root an octave down on 8
  PAD_ROOT = 8, ARPEGGIO = 9, ARPEGGIO_ECHO = 10, MELODY = 11, MELODY_ECHO = 12,
  GATE_LOW = 13,  // gated chord on 13, 14 and 15
  SUB = 16, EFFECTS = 17,
};

enum Effect : uint8_t {
  PORTA_UP = 1, PORTA_DOWN = 2, VIBRATO = 4, SET_PANNING = 8, SAMPLE_OFFSET = 9, EXTENDED = 14,
};
constexpr uint8_t kNoteDelayOneTick = 0xD1;  // extended command D, one tick

struct Chord {
  uint8_t bass;     // bass line root, octave 1 to 2
  uint8_t pad[3];   // close voicing around D-4
  uint8_t root;     // the root an octave below the pad
};

constexpr Chord kDm{27, {46, 51, 54}, 39};
constexpr Chord kBb{23, {47, 51, 54}, 35};
constexpr Chord kF{30, {46, 49, 54}, 42};
constexpr Chord kC{25, {44, 49, 53}, 37};
constexpr Chord kGm{20, {44, 47, 51}, 32};
constexpr Chord kA{22, {46, 50, 53}, 34};

using Progression = std::vector<Chord>;

// The parts' volumes below balance them against each other; the whole mix
// goes in at 44/64 of them (rounded), which keeps the song near -20 dBFS
// with the square-root pan law, whose centre sends 91/128 of a note to each
// side.
constexpr int kMixLevel = 44;  // of 64

uint8_t Volume(int volume) {  // set-volume column
  return static_cast<uint8_t>(0x10 + (volume * kMixLevel + 32) / 64);
}

// Set-panning values for the parts whose channels share an instrument and so
// cannot take their places from the sample's panning: the outer voices of
// the pad and of the gated chord at opposite sides (the third voice stays in
// the centre, where the instrument's panning envelope sways it) and the
// arpeggio's notes left and right in turn, almost at the sides. With the kick
// and bass centred, these make the mix wide. A note with an instrument resets
// the panning to its sample's, so each such note carries its own set-panning;
// 0 leaves the sample's panning. Values run from 0, hard left, through 128,
// the centre, to 255, hard right.
constexpr uint8_t kChordLeft = 0x18, kChordRight = 0xE8;
constexpr uint8_t kPadVoicePanning[3] = {kChordLeft, kChordRight, 0};
constexpr uint8_t kGateVoicePanning[3] = {kChordRight, kChordLeft, 0};  // each chord tone opposite the pad's
constexpr uint8_t kArpeggioLeft = 0x08, kArpeggioRight = 0xF8;

struct Writer {
  xm::Pattern& pattern;  // the pattern being written, its cells already sized
  int Bars() const { return pattern.rows / kBar; }

  xm::Cell& At(int row, int channel) { return xm::At(pattern, kChannels, row, channel); }
  bool Inside(int row) const { return row >= 0 && row < pattern.rows; }

  void Note(int row, int channel, uint8_t note, uint8_t instrument, int volume) {
    if (!Inside(row)) return;
    xm::Cell& cell = At(row, channel);
    cell.note = note;
    cell.instrument = instrument;
    cell.volume = Volume(volume);
  }
  void PannedNote(int row, int channel, uint8_t note, uint8_t instrument, int volume, uint8_t panning) {
    Note(row, channel, note, instrument, volume);
    if (panning) Effect(row, channel, SET_PANNING, panning);
  }
  void KeyOff(int row, int channel) {
    if (!Inside(row)) return;
    xm::Cell& cell = At(row, channel);
    cell = xm::Cell{};
    cell.note = kKeyOff;
  }
  void Effect(int row, int channel, uint8_t effect, uint8_t parameter) {
    if (!Inside(row)) return;
    xm::Cell& cell = At(row, channel);
    cell.effect = effect;
    cell.parameter = parameter;
  }
};

// ---- drums ---------------------------------------------------------------

struct DrumHit {
  char symbol;                // the letter in a drum lane
  uint8_t note;               // chooses and tunes the drum
  int volume;                 // 0..64
  uint8_t effect, parameter;  // effect of the hit's cell, 0 for none
};

constexpr DrumHit kDrumHits[] = {
    {'K', kKickNote, 64, 0, 0},        // kick
    {'k', kKickNote, 40, 0, 0},        // soft kick
    {'S', kSnareNote, 54, 0, 0},       // snare
    {'s', kSnareNote, 34, 0, 0},       // soft snare
    {'g', kSnareNote, 16, 0, 0},       // ghost note
    {'f', kSnareNote, 46, EXTENDED, kNoteDelayOneTick},  // snare a tick late: a flam against the kick
    {'o', kSnareNote, 40, SAMPLE_OFFSET, 0x02},  // snare from its noise tail: a short roll stroke
    {'H', kHatNote, 34, 0, 0},         // hi-hat accent
    {'h', kHatNote, 20, 0, 0},         // soft hi-hat
    {'O', kOpenHatNote, 28, 0, 0},     // longer, darker hat
    {'T', kKickNote + 9, 46, PORTA_DOWN, 0x1F},  // tom: the kick tuned up, falling
    {'U', kKickNote + 5, 42, PORTA_DOWN, 0x2F},  // lower tom
    {'Z', kKickNote + 10, 34, PORTA_DOWN, 0x8F},  // zap: a steep fall
};

// One string of 16 sixteenth-note symbols per bar; bars may be separated by
// '|'. '=' continues the previous fall, '.' leaves the step empty.
void DrumLane(Writer& w, int channel, const std::string& text, int firstBar = 0) {
  int step = firstBar * 16;
  for (char symbol : text) {
    if (symbol == '|' || symbol == ' ') continue;
    int row = step * kStep;
    ++step;
    if (symbol == '=') { w.Effect(row, channel, PORTA_DOWN, 0x00); continue; }
    for (const DrumHit& hit : kDrumHits) {
      if (hit.symbol != symbol) continue;
      w.Note(row, channel, hit.note, DRUMS, hit.volume);
      if (hit.effect) w.Effect(row, channel, hit.effect, hit.parameter);
    }
  }
}

// The same bar on every bar of the pattern.
std::string EveryBar(const Writer& w, const std::string& bar) {
  std::string text;
  for (int i = 0; i < w.Bars(); ++i) text += bar;
  return text;
}

// ---- bass ----------------------------------------------------------------

// Per bar 16 symbols: 'R' root, 'O' octave up, 'F' fifth up, 'L' octave down
// (kept at or above the lowest note), '-' hold, '.' release, 'd' start a fall.
void BassLane(Writer& w, int channel, const Progression& chords, const std::string& bar, int volume,
              int transpose = 0) {
  for (int b = 0; b < w.Bars(); ++b) {
    uint8_t root = static_cast<uint8_t>(chords[b % chords.size()].bass + transpose);
    bool sounding = false;
    for (int s = 0; s < 16; ++s) {
      int row = b * kBar + s * kStep;
      char symbol = bar[s];
      int offset = symbol == 'O' ? 12 : symbol == 'F' ? 7 : symbol == 'L' ? -12 : 0;
      if (symbol == 'R' || symbol == 'O' || symbol == 'F' || symbol == 'L') {
        int note = root + offset;
        if (note < 15) note += 12;
        w.Note(row, channel, static_cast<uint8_t>(note), BASS, volume);
        sounding = true;
      } else if (symbol == '.' && sounding) {
        w.KeyOff(row, channel);
        sounding = false;
      } else if (symbol == 'd') {
        w.Effect(row, channel, PORTA_DOWN, 0x2F);
      }
    }
  }
}

// ---- chords --------------------------------------------------------------

// A chord per bar; repeated chords are held rather than struck again.
// Without the root voice, a root left over from the previous part is released.
void PadChords(Writer& w, const Progression& chords, int volume, bool withRoot) {
  if (!withRoot) w.KeyOff(0, PAD_ROOT);
  const Chord* previous = nullptr;
  for (int b = 0; b < w.Bars(); ++b) {
    const Chord& chord = chords[b % chords.size()];
    if (previous && std::memcmp(previous, &chord, sizeof chord) == 0) continue;
    previous = &chord;
    for (int v = 0; v < 3; ++v) w.PannedNote(b * kBar, PAD_LOW + v, chord.pad[v], PAD, volume, kPadVoicePanning[v]);
    if (withRoot) w.Note(b * kBar, PAD_ROOT, chord.root, PAD, volume);
  }
}

void ReleasePad(Writer& w, int row) {
  for (int c = PAD_LOW; c <= PAD_ROOT; ++c) w.KeyOff(row, c);
}

// The gated saw, an octave above the pad, struck on every bar.
void GateChords(Writer& w, const Progression& chords, int volume) {
  for (int b = 0; b < w.Bars(); ++b) {
    const Chord& chord = chords[b % chords.size()];
    for (int v = 0; v < 3; ++v) {
      w.PannedNote(b * kBar, GATE_LOW + v, chord.pad[v] + 12, GATE, volume, kGateVoicePanning[v]);
    }
  }
}

void ReleaseGate(Writer& w, int row) {
  for (int c = GATE_LOW; c < GATE_LOW + 3; ++c) w.KeyOff(row, c);
}

// Plucked arpeggio over the chord an octave above the pad: digits 0-2 pick a
// chord tone, 3 the lowest tone an octave higher. An echo a dotted eighth
// later plays on a second channel, quieter. The notes of a bar alternate
// left and right, and each echo comes from its note's side, so it sounds
// opposite the note that plays meanwhile.
void Arpeggio(Writer& w, const Progression& chords, const std::string& bar, int volume, int echoVolume) {
  for (int b = 0; b < w.Bars(); ++b) {
    const Chord& chord = chords[b % chords.size()];
    int played = 0;
    for (int s = 0; s < 16; ++s) {
      char symbol = bar[s];
      if (symbol < '0' || symbol > '3') continue;
      int index = symbol - '0';
      uint8_t note = static_cast<uint8_t>(index == 3 ? chord.pad[0] + 24 : chord.pad[index] + 12);
      int row = b * kBar + s * kStep;
      uint8_t side = played++ % 2 ? kArpeggioRight : kArpeggioLeft;
      w.PannedNote(row, ARPEGGIO, note, PLUCK, volume, side);
      if (echoVolume) w.PannedNote(row + 6, ARPEGGIO_ECHO, note, PLUCK, echoVolume, side);
    }
  }
}

// ---- melody --------------------------------------------------------------

// Tokens "NAME OCTAVE : sixteenths [marks]", e.g. "C#5:4", "Bb4:2/", or
// "r:4" for a rest; '|' between bars is ignored. Marks: '/' glide up from a
// whole tone below, '+' from a semitone below, '\' fall off at the end.
// Notes of 12 rows or more get a vibrato after their first quarter: depth 1,
// the smallest, swings the pitch by 7/64 of a semitone either way (about 11
// cents), a gentle vibrato; speed 11 or 12 (in turn) steps once a row, so a
// cycle takes five to six rows.
struct MelodyNote {
  int note;   // XM note 1..96, 0 for a rest
  int rows;   // length in rows
  char mark;  // 0, '/', '+' or '\'
};

int ParsePitch(const std::string& token, size_t& i) {
  static constexpr int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  int pc = kPitchClass[token[i++] - 'A'];
  if (token[i] == '#') { ++pc; ++i; }
  if (token[i] == 'b') { --pc; ++i; }
  int octave = token[i++] - '0';
  return 12 * octave + pc + 1;
}

std::vector<MelodyNote> ParseMelody(const std::string& text) {
  std::vector<MelodyNote> notes;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(i, end - i);
    i = end + 1;
    if (token.empty() || token == "|") continue;
    size_t p = 0;
    MelodyNote note{0, 0, 0};
    if (token[0] == 'r') p = 1;
    else note.note = ParsePitch(token, p);
    ++p;  // ':'
    int sixteenths = 0;
    while (p < token.size() && token[p] >= '0' && token[p] <= '9') sixteenths = sixteenths * 10 + (token[p++] - '0');
    note.rows = sixteenths * kStep;
    if (p < token.size()) note.mark = token[p];
    notes.push_back(note);
  }
  return notes;
}

struct Voice {
  int channel;  // channel the melody is written to
  int volume;   // 0..64 for every note
  int delay;    // rows after the written position
};

void MelodyNoteCells(Writer& w, const Voice& v, const MelodyNote& n, int start, int index, bool released) {
  int row = start + v.delay;
  int glide = n.mark == '/' ? 2 : n.mark == '+' ? 1 : 0;
  w.Note(row, v.channel, static_cast<uint8_t>(n.note - glide), LEAD, v.volume);
  for (int g = 0; g < glide; ++g) w.Effect(row + g, v.channel, PORTA_UP, g == 0 ? 0x10 : 0x00);
  if (n.rows >= 12) {
    uint8_t first = index % 2 ? 0xC1 : 0xB1;
    for (int r = n.rows / 4 + glide; r < n.rows; ++r) w.Effect(row + r, v.channel, VIBRATO, r == n.rows / 4 + glide ? first : 0x00);
  }
  if (n.mark == '\\') {
    for (int r = n.rows - 4; r < n.rows; ++r) w.Effect(row + r, v.channel, PORTA_DOWN, r == n.rows - 4 ? 0x12 : 0x00);
  }
  if (released) w.KeyOff(row + n.rows, v.channel);
}

// Writes the melody from `startRow` and returns the row after it.
int Melody(Writer& w, const std::string& text, const Voice& v, int startRow = 0) {
  std::vector<MelodyNote> notes = ParseMelody(text);
  int row = startRow;
  for (size_t k = 0; k < notes.size(); ++k) {
    const MelodyNote& n = notes[k];
    if (n.note) {
      bool nextIsNote = k + 1 < notes.size() && notes[k + 1].note;
      MelodyNoteCells(w, v, n, row, int(k), !nextIsNote);
    }
    row += n.rows;
  }
  return row;
}

// The lead and its quieter echo a dotted eighth later.
void Lead(Writer& w, const std::string& text, int volume, int startRow = 0) {
  Melody(w, text, {MELODY, volume, 0}, startRow);
  Melody(w, text, {MELODY_ECHO, volume * 2 / 5, 6}, startRow);
  // An echo still sounding when the pattern ends would hold into the next one.
  w.KeyOff(w.pattern.rows - 1, MELODY_ECHO);
}

// ---- themes --------------------------------------------------------------

const Progression kVerse{kDm, kBb, kF, kC};
const Progression kTurn{kGm, kBb, kC, kA};
const Progression kBridge{kGm, kDm, kBb, kA};

const char* const kThemeA = "A4:4 D5:2 E5:2 F5:6 E5:2 | D5:6 C5:2 D5:4 F5:4 | C5:4 A4:2 C5:2 F5:4 G5:4/ | E5:12 D5:2 C5:2";
const char* const kThemeAEnd = "E5:8 D5:2 E5:2 F5:2 G5:2";
const char* const kThemeB = "D5:4 G5:4 F5:2 G5:2 Bb5:4 | A5:6 G5:2 F5:4 D5:4 | E5:4 G5:4 C6:4/ Bb5:2 G5:2";
const char* const kThemeBEnd = "A5:10 r:2 C#5:2 E5:2";
const char* const kThemeBFall = "A5:12\\ r:4";
const char* const kHookA = "D6:4 C6:2 A5:4 G5:2 F5:4 | G5:4 E5:2 C5:2 E5:4 G5:4";
const char* const kHookB = "A5:12 G5:2 F5:2 | D5:8 E5:4 F5:4";
const char* const kHookTurn = "Bb5:4 A5:2 G5:4 F5:2 G5:4 | A5:8 E5:4 C#6:4+";
const char* const kHookLong = "Bb5:4 A5:2 G5:4 F5:2 G5:4 | F5:4 D5:2 F5:2 Bb5:4 A5:4 | G5:6 E5:2 G5:4 C6:4 | A5:8 E5:4 C#6:4+";
const char* const kHookEnd = "A5:12 G5:2 F5:2 | E5:8 C#6:8";

const char* const kTwoStepKick = "K.........K.....";
const char* const kTwoStepSnare = "....S.......S...";
const char* const kEighthHats = "h.H.h.H.h.H.h.H.";
const char* const kSixteenthHats = "hhHhhhHhhhHhhhHO";
const char* const kGhosts = "......g.......g.";
const char* const kArpUp = "0123210101232101";
const char* const kArpWide = "0.2.3.1.0.2.3.2.";
const char* const kBassVerse = "R-----R-..R-O-..";
const char* const kBassDrive = "R-.R..R-.RR-O-F.";
const char* const kBassLong = "R-------------..";

constexpr int kPadVolume = 20, kGateVolume = 11, kLeadVolume = 40, kArpVolume = 30, kBassVolume = 44;
// Parts without drums carry their chords and arpeggio a little louder, so the
// loudness holds from section to section.
constexpr int kSoloPadVolume = 27, kSoloArpVolume = 38;

// ---- the patterns --------------------------------------------------------

void Intro(Writer& w, const Progression& chords) {
  PadChords(w, chords, kSoloPadVolume, false);
  Arpeggio(w, chords, kArpUp, kSoloArpVolume, 14);
  BassLane(w, BASS_LINE, chords, kBassLong, 40);
  DrumLane(w, HATS, EveryBar(w, "..h...h...h...h."));
}

void Groove(Writer& w, bool driving) {
  DrumLane(w, KICK, EveryBar(w, driving ? "K.........KK...." : kTwoStepKick));
  DrumLane(w, SNARE, EveryBar(w, driving ? "....S.......S..f" : kTwoStepSnare));
  DrumLane(w, HATS, EveryBar(w, driving ? kSixteenthHats : kEighthHats));
}

// With a melody on top the arpeggio thins out to eighths.
void Verse(Writer& w, const Progression& chords, bool gates, bool melody = true) {
  Groove(w, false);
  PadChords(w, chords, kPadVolume, false);
  Arpeggio(w, chords, melody ? kArpWide : kArpUp, kArpVolume, 12);
  BassLane(w, BASS_LINE, chords, kBassVerse, kBassVolume);
  if (gates) GateChords(w, chords, kGateVolume);
}

void Chorus(Writer& w, const Progression& chords) {
  Groove(w, true);
  DrumLane(w, PERCUSSION, EveryBar(w, kGhosts));
  PadChords(w, chords, kPadVolume, true);
  GateChords(w, chords, kGateVolume);
  Arpeggio(w, chords, kArpWide, kArpVolume, 12);
  BassLane(w, BASS_LINE, chords, kBassDrive, kBassVolume);
  BassLane(w, SUB, chords, "..O...O...O...O.", 14);
}

void Fill(Writer& w, int bar, const char* snare, const char* toms) {
  DrumLane(w, SNARE, snare, bar);
  DrumLane(w, PERCUSSION, toms, bar);
}

// A deep D an octave under the bass line, at the start of a section.
void SubDrop(Writer& w, int row) {
  w.Note(row, SUB, 15, BASS, 44);
  w.KeyOff(row + 24, SUB);
}

// A rising lead tone, one semitone per row.
void Riser(Writer& w, int row, int rows, uint8_t note) {
  w.Note(row, EFFECTS, note, LEAD, 16);
  for (int r = 0; r < rows; ++r) w.Effect(row + r, EFFECTS, PORTA_UP, r == 0 ? 0x10 : 0x00);
  w.KeyOff(row + rows, EFFECTS);
}

// A falling pad tone.
void Downlifter(Writer& w, int row, int rows, uint8_t note, uint8_t speed) {
  w.Note(row, EFFECTS, note, PAD, 22);
  for (int r = 0; r < rows; ++r) w.Effect(row + r, EFFECTS, PORTA_DOWN, r == 0 ? speed : 0x00);
  w.KeyOff(row + rows, EFFECTS);
}

void Zap(Writer& w, int row, uint8_t note, uint8_t speed) {
  w.Note(row, EFFECTS, note, GATE, 20);
  for (int r = 0; r < 6; ++r) w.Effect(row + r, EFFECTS, PORTA_DOWN, r == 0 ? speed : 0x00);
  w.KeyOff(row + 6, EFFECTS);
}

void Pattern00(Writer& w) { Intro(w, {kDm, kBb, kF}); }
void Pattern01(Writer& w) {
  Intro(w, {kC});
  DrumLane(w, PERCUSSION, "..........g.g.gg");
}
void Pattern02(Writer& w) {
  Intro(w, {kA});
  DrumLane(w, KICK, "K...K...K...K.K.");
  DrumLane(w, SNARE, "..s...s...s.s.ss");
  Riser(w, 0, 30, 46);
}
void Pattern03(Writer& w) {
  Verse(w, kVerse, false, false);
  SubDrop(w, 0);
}
void Pattern04(Writer& w) {
  Verse(w, kVerse, true, false);
  DrumLane(w, PERCUSSION, EveryBar(w, kGhosts));
  DrumLane(w, HATS, kSixteenthHats, 3);
}
void Pattern05(Writer& w) {
  Verse(w, kVerse, true);
  Lead(w, kThemeA, kLeadVolume);
}
void Pattern06(Writer& w) {
  Verse(w, kTurn, true);
  Lead(w, std::string(kThemeB) + " | " + kThemeBEnd, kLeadVolume);
}
void Pattern07(Writer& w) {
  Verse(w, kVerse, true);
  DrumLane(w, PERCUSSION, EveryBar(w, kGhosts));
  Lead(w, "A4:4 D5:2 E5:2 F5:6 E5:2 | D5:6 C5:2 D5:4 F5:4 | C5:4 A4:2 C5:2 F5:4 G5:4/ | " + std::string(kThemeAEnd),
       kLeadVolume);
  SubDrop(w, 0);
}
void Pattern08(Writer& w) {
  Verse(w, kTurn, true);
  Lead(w, std::string(kThemeB) + " | " + kThemeBFall, kLeadVolume);
  Fill(w, 3, "....S...S.S.o.oo", "........T=U=Z===");
}
void Pattern09(Writer& w) {
  Chorus(w, {kBb, kC});
  Lead(w, kHookA, kLeadVolume);
}
void Pattern10(Writer& w) {
  Chorus(w, {kDm, kDm});
  Lead(w, kHookB, kLeadVolume);
  SubDrop(w, 0);
}
void Pattern11(Writer& w) {
  Chorus(w, {kGm, kA});
  Lead(w, kHookTurn, kLeadVolume);
  Fill(w, 1, "....S.......SsSS", "..............T=");
}
void Pattern12(Writer& w) {  // breakdown: no drums but hats, no lead
  w.KeyOff(0, MELODY);
  w.KeyOff(0, MELODY_ECHO);
  PadChords(w, kVerse, kSoloPadVolume, true);
  GateChords(w, kVerse, kGateVolume + 3);
  Arpeggio(w, kVerse, kArpWide, kSoloArpVolume, 16);
  BassLane(w, BASS_LINE, kVerse, kBassLong, 40);
  DrumLane(w, HATS, EveryBar(w, "....h.......h..."));
  Downlifter(w, 0, 24, 70, 0x09);
  ReleaseGate(w, 3 * kBar + 24);
}
void Pattern13(Writer& w) {
  Progression chords{kDm, kBb, kF};
  PadChords(w, chords, kSoloPadVolume, false);
  Arpeggio(w, chords, kArpUp, kSoloArpVolume, 14);
  BassLane(w, BASS_LINE, chords, kBassLong, 40);
  DrumLane(w, KICK, EveryBar(w, "k..............."));
  DrumLane(w, HATS, EveryBar(w, "..h...h...h...h."));
  Lead(w, "A4:4 D5:2 E5:2 F5:6 E5:2 | D5:6 C5:2 D5:4 F5:4 | C5:4 A4:2 C5:2 F5:4 G5:4/", 30);
}
void Pattern14(Writer& w) {
  Progression chords{kC};
  PadChords(w, chords, kSoloPadVolume, false);
  Arpeggio(w, chords, kArpUp, kSoloArpVolume, 14);
  BassLane(w, BASS_LINE, chords, kBassLong, 40);
  DrumLane(w, KICK, "k.......k.......");
  DrumLane(w, HATS, "..h...h...h...h.");
  Lead(w, "E5:12 D5:2 C5:2", 30);
}
void Pattern15(Writer& w) {
  Progression chords{kA};
  PadChords(w, chords, kPadVolume, true);
  Arpeggio(w, chords, kArpUp, kArpVolume, 12);
  BassLane(w, BASS_LINE, chords, "R-R-R-R-R-R-R-R.", 38);
  DrumLane(w, KICK, "K...K...K...K.K.");
  DrumLane(w, SNARE, "s.s.s.s.ooSSoSSS");
  Riser(w, 0, 30, 46);
  w.KeyOff(0, MELODY);
  w.KeyOff(0, MELODY_ECHO);
  Melody(w, "r:12 C#5:2 E5:2", {MELODY, kLeadVolume, 0});
}
void Pattern16(Writer& w) {
  Verse(w, kVerse, true);
  DrumLane(w, HATS, EveryBar(w, kSixteenthHats));
  DrumLane(w, PERCUSSION, EveryBar(w, kGhosts));
  Lead(w, kThemeA, kLeadVolume);
  SubDrop(w, 0);
  Zap(w, 0, 82, 0x5F);
}
void Pattern17(Writer& w) {
  Verse(w, kTurn, true);
  DrumLane(w, HATS, EveryBar(w, kSixteenthHats));
  DrumLane(w, PERCUSSION, EveryBar(w, kGhosts));
  Lead(w, std::string(kThemeB) + " | " + kThemeBFall, kLeadVolume);
  Fill(w, 3, "....S...S.S.SSSS", "............T=U=");
}
void Pattern18(Writer& w) {
  Chorus(w, {kBb, kC, kDm, kDm});
  Lead(w, std::string(kHookA) + " | " + kHookB, kLeadVolume);
  SubDrop(w, 2 * kBar);
}
void Pattern19(Writer& w) {
  Chorus(w, kTurn);
  Lead(w, kHookLong, kLeadVolume);
  Fill(w, 3, "....S.......SsSS", "..............T=");
}
void Pattern20(Writer& w) {  // bridge: half time
  PadChords(w, kBridge, kPadVolume, true);
  GateChords(w, kBridge, kGateVolume);
  Arpeggio(w, kBridge, kArpWide, kArpVolume, 14);
  BassLane(w, BASS_LINE, kBridge, "R-----------R-d.", kBassVolume);
  DrumLane(w, KICK, EveryBar(w, "K...........K..."));
  DrumLane(w, SNARE, EveryBar(w, "........S......."));
  DrumLane(w, HATS, EveryBar(w, "h.h.H.h.h.h.H.h."));
  Lead(w, "G5:16 | F5:12 D5:4 | F5:8 G5:8 | A5:12\\ r:4", kLeadVolume);
  Zap(w, 1 * kBar - 8, 85, 0x7F);
  Zap(w, 2 * kBar - 8, 82, 0x5F);
  Zap(w, 3 * kBar - 8, 85, 0x7F);
  Fill(w, 3, "........S.S.SSSS", "............T=U=");
}
void Pattern21(Writer& w) {
  Chorus(w, {kBb, kC});
  Lead(w, kHookA, kLeadVolume);
}
void Pattern22(Writer& w) {
  Chorus(w, {kDm, kA});
  Lead(w, kHookEnd, kLeadVolume);
  SubDrop(w, 0);
}
void Pattern23(Writer& w) {  // half a bar back to the intro
  DrumLane(w, KICK, "K.......");
  DrumLane(w, SNARE, "SoSoSSSS");
  DrumLane(w, PERCUSSION, "....T=U=");
  w.Effect(0, MELODY, PORTA_DOWN, 0x12);
  w.Effect(2, MELODY, PORTA_DOWN, 0x00);
  w.KeyOff(6, MELODY);
  w.KeyOff(0, MELODY_ECHO);
  w.KeyOff(0, BASS_LINE);
  w.KeyOff(0, SUB);
  ReleaseGate(w, 0);
  ReleasePad(w, 8);
}

// The arrangement over the 36 orders (96.5 bars, 2:03.5):
//   intro      0 1 0 2     pad, plucked arpeggio, bass, soft hats; a build on A
//   verse      3 .. 8      two-step drums and bass enter, gated chords, then
//                          the melody: theme A over Dm Bb F C, theme B over
//                          Gm Bb C A
//   chorus     9 10 9 11 9 10   the hook over Bb C | Dm | Gm A, driving drums
//   breakdown  12 13 14 13 15   drums out, theme A softly, snare roll and riser
//   verse 2    16 .. 19 18      theme A and B in full, the hook over four bars
//   bridge     20          half time over Gm Dm Bb A, falling zaps
//   finale     21 22 x4, 23    the hook to the end, half a bar of fill that
//                          leads back to the intro on the dominant
using PatternFunction = void (*)(Writer&);

struct PatternPlan {
  uint16_t rows;          // rows of the pattern
  PatternFunction write;  // writes its cells
};

constexpr PatternPlan kPatterns[24] = {
    {96, Pattern00},  {32, Pattern01},  {32, Pattern02},  {128, Pattern03}, {128, Pattern04},
    {128, Pattern05}, {128, Pattern06}, {128, Pattern07}, {128, Pattern08}, {64, Pattern09},
    {64, Pattern10},  {64, Pattern11},  {128, Pattern12}, {96, Pattern13},  {32, Pattern14},
    {32, Pattern15},  {128, Pattern16}, {128, Pattern17}, {128, Pattern18}, {128, Pattern19},
    {128, Pattern20}, {64, Pattern21},  {64, Pattern22},  {16, Pattern23},
};

constexpr uint8_t kOrders[36] = {0,  1,  0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 9,  11, 9,  10, 12, 13,
                                 14, 13, 15, 16, 17, 18, 19, 18, 20, 21, 22, 21, 22, 21, 22, 21, 22, 23};

}  // namespace

void WriteScore(xm::Module& module) {
  module.channels = kChannels;
  module.orders.assign(std::begin(kOrders), std::end(kOrders));
  module.patterns.clear();
  for (const PatternPlan& plan : kPatterns) {
    xm::Pattern pattern;
    pattern.rows = plan.rows;
    pattern.cells.resize(size_t(plan.rows) * kChannels);
    Writer writer{pattern};
    plan.write(writer);
    module.patterns.push_back(std::move(pattern));
  }
}

}  // namespace compose
