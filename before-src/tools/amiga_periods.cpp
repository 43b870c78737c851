// Prints the table of Amiga base periods that the sequencer carries
// (player/sequencer/sequencer.cpp, amigaBases): for every real note from
// FIRST_NOTE to LAST_NOTE, 13.375 x 2^((132 - note) / 12) with 1/12 as a
// single-precision constant and the rest in x86 extended precision, rounded
// to nearest with ties to even. Run it on x86-64 (or 32-bit x86), where long
// double is the 80-bit format the periods were defined with; elsewhere long
// double differs and so may the last digit.
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t FIRST_NOTE = -129;  // a note start's real note -128, asked with its lower neighbour
constexpr int32_t LAST_NOTE = 271;    // an arpeggio's real note 255 + 15, asked with its upper neighbour
constexpr int PER_LINE = 8;

int32_t AmigaBaseFormula(int32_t note) {
  constexpr float twelfth = 1.0f / 12.0f;
  long double exponent = static_cast<long double>(132 - note) * static_cast<long double>(twelfth);
  return int32_t(std::nearbyintl(13.375L * std::exp2l(exponent)));
}

}  // namespace

int main() {
  std::printf("constexpr int32_t amigaBases[%" PRId32 "] = {\n", LAST_NOTE - FIRST_NOTE + 1);
  for (int32_t note = FIRST_NOTE; note <= LAST_NOTE; ++note) {
    const bool lineStart = (note - FIRST_NOTE) % PER_LINE == 0;
    const bool lineEnd = (note - FIRST_NOTE) % PER_LINE == PER_LINE - 1 || note == LAST_NOTE;
    std::printf("%s%" PRId32 ",%s", lineStart ? "    " : " ", AmigaBaseFormula(note), lineEnd ? "\n" : "");
  }
  std::printf("};\n");
}
