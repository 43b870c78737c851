// The Amiga tracker's period tables, which MODs are written against.
#pragma once

#include <cstdint>

#include "player/records.h"

// 16 rows, one per finetune in nibble order (0..7, then -8..-1 as 8..15),
// each of the 36 periods from C-1 (856 at finetune 0) to B-3 (113) and a 0
// after them: row r's note n is entry 37 r + n. The values are the tracker's
// own, not a formula; the player's Amiga periods are four times these
// (fixtures: mod-arpeggio, mod-tone-portamento-finetune, mod-finetune-command).
constexpr int32_t PROTRACKER_NOTES = 36;
constexpr int32_t PROTRACKER_ROW = PROTRACKER_NOTES + 1;
inline constexpr uint16_t protrackerPeriods[16 * PROTRACKER_ROW] = {
    // finetune 0
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113, 0,
    // finetune +1
    850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
    300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113, 0,
    // finetune +2
    844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
    298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112, 0,
    // finetune +3
    838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
    296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111, 0,
    // finetune +4
    832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
    294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110, 0,
    // finetune +5
    826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
    292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109, 0,
    // finetune +6
    820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
    290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109, 0,
    // finetune +7
    814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
    288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108, 0,
    // finetune -8
    907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
    320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 0,
    // finetune -7
    900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
    318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119, 0,
    // finetune -6
    894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
    316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 0,
    // finetune -5
    887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
    314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 0,
    // finetune -4
    881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
    312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117, 0,
    // finetune -3
    875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
    309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 0,
    // finetune -2
    868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
    307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 0,
    // finetune -1
    862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
    305, 288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 0,
};

// The player's period unit is a quarter of the table's.
constexpr int32_t PROTRACKER_PERIOD_SCALE = 4;
// The real note that plays the table's C-1 (the player's C-3).
constexpr int32_t PROTRACKER_FIRST_NOTE = 36;
// The slides' limits, in the table's units.
constexpr int32_t PROTRACKER_HIGHEST_PERIOD = 856, PROTRACKER_LOWEST_PERIOD = 113;

// Where a finetune's row begins: the finetune is its nibble x 16.
constexpr int32_t ProTrackerRow(int8_t finetune) { return (uint8_t(finetune) >> 4) * PROTRACKER_ROW; }

// Where the first block of a note begins its loop: the loop's end for a
// loop that starts after the sample's start, else the sample's end (a loop
// from 0 starts after a pass over the whole sample).
constexpr uint32_t ProTrackerBlockEnd(const Sample& sample) {
  return sample.loopMode != 0 && sample.loopStart != 0 ? sample.loopStart + sample.loopLength : sample.length;
}
