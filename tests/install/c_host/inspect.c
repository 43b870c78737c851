/* What the module information calls give, against the file's own bytes: a
 * C99 walk through the XM that checks the tracker name, the order table,
 * every pattern's rows and cells, and every instrument's and sample's name
 * and length; then a pull render of the whole song that checks the channel
 * state and the note starts as they come: heard frames that follow the
 * frames handed out, counts that never fall, a latest frame already heard,
 * each start counted for its channel, its instrument and its sample alike,
 * and no start nor note in a channel whose cells hold none.
 *   c_host --inspect SONG.xm */
#include <modplayer/player.h>

#include <stdio.h>
#include <string.h>

#include "inspect.h"

static int failures = 0;

static void Fail(const char* what, long a, long b, long c) {
  if (failures++ < 20) fprintf(stderr, "inspect: %s (%ld %ld %ld)\n", what, a, b, c);
}

static uint32_t U16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

/* The name as the calls give it: the bytes less trailing blanks and zeros. */
static void CheckName(const char* what, const unsigned char* stored, uint32_t width, const char* got, uint32_t length,
                      long index) {
  uint32_t trimmed = width;
  while (trimmed > 0 && (stored[trimmed - 1] == ' ' || stored[trimmed - 1] == 0)) --trimmed;
  if (length != trimmed || memcmp(stored, got, trimmed) != 0 || got[length] != 0) Fail(what, index, length, trimmed);
}

static int CellsAgree(const ModuleCell* cell, const unsigned char fields[5], uint32_t instruments) {
  const unsigned instrument = fields[1] <= instruments ? fields[1] : 0;
  return cell->note == fields[0] && cell->instrument == instrument && cell->volume == fields[2] &&
         cell->effect == fields[3] && cell->parameter == fields[4];
}

/* Unpacks one pattern's cells as the file stores them and holds each against
 * GetPatternCell; marks the channels that hold a note. */
static const unsigned char* CheckPattern(const unsigned char* at, uint32_t pattern, const ModuleInfo* info,
                                         int notes[64], long* cells) {
  const uint32_t rows = U16(at + 5), packed = U16(at + 7);
  const unsigned char* data = at + U32(at);
  const unsigned char* end = data + packed;
  if (GetPatternRows(pattern) != rows) Fail("pattern rows", (long)pattern, (long)GetPatternRows(pattern), (long)rows);
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t channel = 0; channel < info->channels; ++channel) {
      unsigned char fields[5] = {0, 0, 0, 0, 0};
      if (packed != 0 && data < end) {
        const unsigned char first = *data++;
        const unsigned present = (first & 0x80) ? first : 0x1F;
        if (!(first & 0x80)) fields[0] = first;
        for (unsigned f = (first & 0x80) ? 0 : 1; f < 5; ++f) {
          if (present & (1u << f)) fields[f] = *data++;
        }
      }
      ModuleCell cell;
      if (GetPatternCell(pattern, row, channel, &cell) != 1 || !CellsAgree(&cell, fields, info->instruments)) {
        Fail("cell", (long)pattern, (long)row, (long)channel);
      }
      if (fields[0] >= 1 && fields[0] <= 96) notes[channel] = 1;
      ++*cells;
    }
  }
  return end;
}

static const unsigned char* CheckInstrument(const unsigned char* at, uint32_t instrument, long* names) {
  char name[23];
  const uint32_t samples = U16(at + 27);
  CheckName("instrument name", at + 4, 22, name, GetInstrumentName(instrument, name), (long)instrument);
  ++*names;
  if (GetSampleCount(instrument) != samples) Fail("sample count", (long)instrument, (long)GetSampleCount(instrument), (long)samples);
  const unsigned char* header = at + U32(at);
  if (samples == 0) return header;
  const uint32_t headerSize = U32(at + 29);
  const unsigned char* data = header + samples * headerSize;
  for (uint32_t s = 0; s < samples; ++s, header += headerSize) {
    ModuleSampleInfo sample;
    const uint32_t bytes = U32(header);
    const uint32_t length = (header[14] & 0x10) ? bytes / 2 : bytes;
    CheckName("sample name", header + 18, 22, name, GetSampleName(instrument, s, name), (long)instrument * 16 + s);
    ++*names;
    if (GetSampleInfo(instrument, s, &sample) != 1 || sample.length != length || sample.volume != header[12]) {
      Fail("sample", (long)instrument, (long)s, (long)sample.length);
    }
    data += header[17] == 0xAD ? 16 + (bytes + 1) / 2 : bytes;
  }
  return data;
}

/* Starts of a record: the count never falls, the latest is heard already. */
static uint32_t CheckStarts(const NoteStarts* starts, uint32_t before, uint32_t heard, long index) {
  if (starts->count < before) Fail("note start count fell", index, (long)before, (long)starts->count);
  if (starts->count > 0 && (uint32_t)(heard - starts->frame) > heard) Fail("a note start not yet heard", index, (long)starts->frame, (long)heard);
  return starts->count;
}

static void CheckPlayback(const ModuleInfo* info, const int notes[64], long* starts) {
  static int16_t frames[2 * 1024];
  static uint32_t channelCounts[64], instrumentCounts[256];
  uint32_t handedOut = 0;
  for (;;) {
    const uint32_t got = RenderFrames(frames, 1024);
    handedOut += got;
    if (got < 1024) break;
    if (GetHeardFrame() != handedOut) Fail("heard frame", (long)GetHeardFrame(), (long)handedOut, 0);
    uint32_t byChannel = 0, byInstrument = 0, bySample = 0;
    for (uint32_t c = 0; c < info->channels; ++c) {
      NoteStarts noteStarts;
      ChannelState state;
      GetChannelNoteStarts(c, &noteStarts);
      channelCounts[c] = CheckStarts(&noteStarts, channelCounts[c], handedOut, (long)c);
      byChannel += noteStarts.count;
      if (GetChannelState(c, &state) != 1 || state.instrument > info->instruments) Fail("channel state", (long)c, state.instrument, 0);
      if (!notes[c] && (noteStarts.count != 0 || state.note != 0)) Fail("a note in a channel without notes", (long)c, 0, 0);
    }
    for (uint32_t i = 0; i < info->instruments; ++i) {
      NoteStarts noteStarts;
      GetInstrumentNoteStarts(i, &noteStarts);
      instrumentCounts[i] = CheckStarts(&noteStarts, instrumentCounts[i], handedOut, 1000 + (long)i);
      byInstrument += noteStarts.count;
      for (uint32_t s = 0; s < GetSampleCount(i); ++s) {
        GetSampleNoteStarts(i, s, &noteStarts);
        bySample += noteStarts.count;
      }
    }
    /* Every start counts for its channel; those of an instrument the module
     * has and a sample it holds count for them too. */
    if (byInstrument > byChannel || bySample > byInstrument) Fail("start totals", (long)byChannel, (long)byInstrument, (long)bySample);
    *starts = byChannel;
  }
}

int Inspect(const unsigned char* file, long size) {
  ModuleInfo info;
  char tracker[21];
  int notes[64] = {0};
  long cells = 0, names = 0, starts = 0;
  if (OpenModule(file, (int32_t)size, PLAY_FROM_MEMORY | PLAY_NO_LOOP) == 0 || GetModuleInfo(&info) != 1) {
    fprintf(stderr, "inspect: %s\n", GetLoadError());
    return 1;
  }
  CheckName("tracker name", file + 38, 20, tracker, GetTrackerName(tracker), 0);
  if (info.songLength != U16(file + 64) || info.channels != U16(file + 68)) Fail("header", (long)info.songLength, (long)info.channels, 0);
  for (uint32_t p = 0; p < info.songLength; ++p) {
    if (GetOrder(p) != file[80 + p]) Fail("order", (long)p, (long)GetOrder(p), file[80 + p]);
  }
  const unsigned char* at = file + 60 + U32(file + 60);
  for (uint32_t p = 0; p < U16(file + 70); ++p) at = CheckPattern(at, p, &info, notes, &cells);
  for (uint32_t i = 0; i < info.instruments; ++i) at = CheckInstrument(at, i, &names);
  CheckPlayback(&info, notes, &starts);
  PlayModule(NULL, 0, 0);
  if (starts == 0) Fail("no note start heard", 0, 0, 0);
  printf("inspect: %ld cells, %ld names, %ld note starts: %s\n", cells, names, starts, failures ? "FAILED" : "as the file says");
  return failures ? 1 : 0;
}
