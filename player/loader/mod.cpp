// The MOD loader: identification by signature, or for a 15-sample file by how
// plausible its header and first pattern are.
#include "player/loader/mod.h"

#include <cstring>

namespace {

constexpr int32_t TITLE_BYTES = 20;
constexpr int32_t SAMPLE_HEADER_BYTES = 30;
constexpr int32_t SAMPLE_NAME_BYTES = 22;
constexpr int32_t OLD_SONG_LENGTH_AT = TITLE_BYTES + 15 * SAMPLE_HEADER_BYTES;  // 470
constexpr int32_t OLD_ORDERS_AT = OLD_SONG_LENGTH_AT + 2;                       // 472
constexpr int32_t OLD_PATTERNS_AT = OLD_ORDERS_AT + 128;                        // 600
constexpr int32_t PATTERN_CELLS = 64 * 4;
static_assert(OLD_PATTERNS_AT + PATTERN_CELLS * 4 == MOD_IDENTIFY_BYTES);

uint32_t ReadU16BigEndian(const uint8_t* bytes) { return uint32_t(bytes[0]) << 8 | bytes[1]; }
bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

struct Signature {
  char text[4];
  uint8_t channels;
  ModFamily family;
};
constexpr Signature fixedSignatures[] = {
    {{'M', '.', 'K', '.'}, 4, ModFamily::PROTRACKER},   {{'M', '!', 'K', '!'}, 4, ModFamily::PROTRACKER},
    {{'M', '&', 'K', '!'}, 4, ModFamily::NOISETRACKER}, {{'N', '.', 'T', '.'}, 4, ModFamily::NOISETRACKER},
    {{'F', 'L', 'T', '4'}, 4, ModFamily::STARTREKKER},  {{'F', 'L', 'T', '8'}, 8, ModFamily::STARTREKKER},
    {{'C', 'D', '6', '1'}, 6, ModFamily::PC_TRACKER},   {{'C', 'D', '8', '1'}, 8, ModFamily::PC_TRACKER},
    {{'O', 'K', 'T', 'A'}, 8, ModFamily::PC_TRACKER},   {{'O', 'C', 'T', 'A'}, 8, ModFamily::PC_TRACKER},
};

// Channels of the numbered signatures: xCHN (1..9), xxCH and xxCN (10..32),
// TDZx (1..3); 0 for anything else.
uint32_t NumberedChannels(const uint8_t* s) {
  if (IsDigit(s[0]) && std::memcmp(s + 1, "CHN", 3) == 0) return uint32_t(s[0] - '0');
  if (IsDigit(s[0]) && IsDigit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) {
    const uint32_t channels = uint32_t(s[0] - '0') * 10 + uint32_t(s[1] - '0');
    return channels >= 10 && channels <= 32 ? channels : 0;
  }
  if (std::memcmp(s, "TDZ", 3) == 0 && s[3] >= '1' && s[3] <= '3') return uint32_t(s[3] - '0');
  return 0;
}

ModLayout FromSignature(const uint8_t* signature) {
  for (const Signature& known : fixedSignatures) {
    if (std::memcmp(signature, known.text, 4) == 0) {
      return {known.channels, 31, known.family, uint8_t(std::memcmp(known.text, "FLT8", 4) == 0)};
    }
  }
  return {uint8_t(NumberedChannels(signature)), 31, ModFamily::PC_TRACKER, 0};
}

// Bytes of a name that no tracker would have typed (the zeros that end a
// name are fine).
uint32_t BadNameBytes(const uint8_t* name, int32_t length) {
  uint32_t bad = 0;
  for (int32_t i = 0; i < length; ++i) bad += (name[i] != 0 && (name[i] < 0x20 || name[i] > 0x7E)) ? 1 : 0;
  return bad;
}

// The 15-sample header's fields all lie within what the old trackers wrote.
bool PlausibleOldHeader(const uint8_t* head) {
  const uint32_t titleBad = BadNameBytes(head, TITLE_BYTES);
  uint32_t namesBad = titleBad;
  bool anySound = false;
  for (int32_t s = 0; s < 15; ++s) {
    const uint8_t* header = head + TITLE_BYTES + s * SAMPLE_HEADER_BYTES;
    namesBad += BadNameBytes(header, SAMPLE_NAME_BYTES);
    const uint32_t lengthWords = ReadU16BigEndian(header + 22);
    const uint8_t finetune = header[24], volume = header[25];
    if (volume > 64 || finetune != 0 || lengthWords > 32768) return false;
    anySound = anySound || (lengthWords != 0 && volume != 0);
  }
  if (titleBad > 5 || namesBad > 48 || !anySound) return false;
  const uint8_t songLength = head[OLD_SONG_LENGTH_AT];
  if (songLength == 0 || songLength > 128 || head[OLD_SONG_LENGTH_AT + 1] > 220) return false;
  for (int32_t i = 0; i < 128; ++i) {
    if (head[OLD_ORDERS_AT + i] > 63) return false;
  }
  return true;
}

// The first pattern holds few cells that the old trackers could not have
// written: a sample number above 15 or a period outside every note's.
bool PlausibleFirstPattern(const uint8_t* cells) {
  constexpr uint32_t PERIOD_LOWEST = 108, PERIOD_HIGHEST = 907;  // B-3 at finetune +7, C-1 at -8
  constexpr uint32_t TOLERATED = PATTERN_CELLS / 16;
  uint32_t impossible = 0;
  for (int32_t i = 0; i < PATTERN_CELLS; ++i) {
    const uint8_t* cell = cells + 4 * i;
    const uint32_t period = ReadU16BigEndian(cell) & 0x0FFF;
    const bool highSample = (cell[0] & 0xF0) != 0;
    impossible += (highSample || (period != 0 && (period < PERIOD_LOWEST || period > PERIOD_HIGHEST))) ? 1 : 0;
  }
  return impossible <= TOLERATED;
}

}  // namespace

ModLayout IdentifyMod(const uint8_t* head, bool complete) {
  const ModLayout signed31 = FromSignature(head + MOD_SIGNATURE_AT);
  if (signed31.channels != 0) return signed31;
  if (complete && PlausibleOldHeader(head) && PlausibleFirstPattern(head + OLD_PATTERNS_AT)) {
    return {4, 15, ModFamily::SOUNDTRACKER, 0};
  }
  return {0, 0, ModFamily::PC_TRACKER, 0};
}
