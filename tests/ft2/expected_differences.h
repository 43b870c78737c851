// The behaviour modules our player is expected not to play as libopenmpt
// does, each with the reason: ft2_compare reads them, and the check of the
// behaviours page (tests/behaviours) takes its "libopenmpt" column from them.
#pragma once

namespace ft2 {

// Modules our player does not yet play as libopenmpt's FT2 emulation does;
// the list empties as the player follows FT2 in each.
struct ExpectedDifference {
  const char* name;
  const char* reason;
};
constexpr ExpectedDifference EXPECTED_TO_DIFFER[] = {
    {"panning-envelope-point-above-64",
     "FT2's swing of 128 at envelope 64 from the centre is a signed byte, -128: hard left on tick 6, where "
     "libopenmpt pans right"},
    {"notes-out-of-range", "FT2 starts real note 0 on the period playing; libopenmpt plays its own low period"},
    {"auto-vibrato-sweep",
     "FT2's sweep grows the depth in 8.8 from the first tick and a release during it leaves the growth step; "
     "libopenmpt's depth lags a tick and grows on after the release"},
    {"auto-vibrato-waveforms", "FT2's ramps step by halves of the phase, (p >> 1) + 64 and 127, which libopenmpt "
     "rounds otherwise (a few cents on the ramps' ticks)"},
    {"pattern-delay-retrigger",
     "FT2 counts E9y's ticks within each pass of a delayed row, from 0 (retriggers on ticks 4, 6 and 10 of 12); "
     "libopenmpt counts through the delay (ticks 4 and 8)"},
    {"pattern-delay-key-off",
     "FT2 counts Kxx within each pass of a delayed row, so K08 never comes at speed 6; libopenmpt releases on the "
     "row's tick 8"},
    {"multi-retrig-change-six", "FT2's R6y takes v/2 + v/8 + v/16 (44 from 64); libopenmpt takes 10/16 (40)"},
    {"note-delay-instrument-only",
     "FT2's delayed start with a lone instrument byte takes instrument 2's sample's volume and panning (16, right); "
     "libopenmpt keeps instrument 1's"},
    {"note-delay-vibrato-column",
     "FT2 holds the old note's vibrato offset on the delayed row's tick 0, restarts the vibrato with the delayed note "
     "(libopenmpt runs a step ahead after tick 3) and never takes Ax beside a delay (libopenmpt takes A2)"},
    {"delayed-key-off-panning",
     "FT2 stores C0 beside a delayed key-off and plays it with the next instrument byte or note; libopenmpt drops it"},
    {"coarse-panning",
     "ours sets E8y's panning to y x 16 (E8C: 192), as the volume column's Cy does; libopenmpt takes about y x 17 "
     "(E8C: 204, E8F: 255)"},
    {"tremolo-ramp-follows-vibrato",
     "FT2 shifts the tremolo's size down before it takes the falling half's sign; libopenmpt rounds the negative "
     "product down, one volume step lower on the falling half's ticks"},
};

// MODs that our player plays as ProTracker does and libopenmpt 0.6.9, in
// its ProTracker mode, does not.
constexpr ExpectedDifference MOD_EXPECTED_TO_DIFFER[] = {
    {"mod-arpeggio-past-b3",
     "past B-3 libopenmpt goes on at C-1 of the channel's own finetune (856), ProTracker at the next finetune's (850)"},
    {"mod-vibrato-row-tick",
     "libopenmpt keeps the vibrato's fraction of a period; ProTracker adds whole periods ((w x depth) >> 7)"},
    {"mod-sample-swap",
     "libopenmpt leaves a silent voice silent when an instrument number alone names a looped sample; ProTracker "
     "plays its loop at once"},
    {"mod-portamento-limits",
     "libopenmpt's highest pitch is the tempered B-3 (period 113.24), 3.8 cents below ProTracker's period 113"},
    {"mod-note-delay-then-tone-portamento",
     "a note delayed past its row (ED7 at speed 6) leaves its period (285) as the channel's in ProTracker, which "
     "the next row's 3xx sends and slides from; libopenmpt slides from the old note's (428)"},
    {"mod-tone-portamento-sends-nothing",
     "libopenmpt's glissando rounds to finetune 0's notes after an instrument number beside 3xx brought -1, and "
     "plays the target once reached (339); ProTracker rounds with -1 and keeps the period it sent on reaching it "
     "(323) while the cleared target sends nothing"},
};

// Multi-channel MODs, which our player plays by FastTracker 2's rules, where
// libopenmpt plays them otherwise.
constexpr ExpectedDifference MULTICHANNEL_EXPECTED_TO_DIFFER[] = {
    {"mod-6chn-periods",
     "FT2 plays a MOD's notes at its own table's periods (B-3 453 quarter periods, B-4 227); libopenmpt at "
     "ProTracker's (113 and 56 whole periods), 3.8 and 23 cents higher"},
    {"mod-6chn-arpeggio",
     "libopenmpt counts every MOD's arpeggio from the row's start (+4, +7, 0), FT2 from the row's end (+7, +4, 0)"},
    {"mod-8chn-lone-instrument",
     "FT2's lone instrument number brings back the playing sample's volume (64); libopenmpt, as ProTracker, takes "
     "the new instrument's (32, then 40)"},
};

// Modules that differ at the lower rates only, from up to `highestRate`: in
// libopenmpt's fades and its measured pitch, not in the tones and ticks.
struct RateDifference {
  int highestRate;
  ExpectedDifference difference;
};
constexpr RateDifference BELOW_48000_EXPECTED_TO_DIFFER[] = {
    {44100,
     {"note-delay-key-off",
      "libopenmpt fades the released note out over more of the tick at the lower rates (a level of 0.005 at 44100 "
      "Hz, 0.026 at 22050 at the next row's tick) where ours ramps over 64 x rate / 48000 frames"}},
    {22050,
     {"portamento-up-stops-at-one",
      "the 8273 Hz of tick 3 at 22050 Hz, under three frames a cycle: libopenmpt measures 1.8 cents above its own "
      "tone at 48000 Hz, ours 0.1 below"}},
};

}  // namespace ft2
