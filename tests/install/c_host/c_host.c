/* A C99 host outside the player's tree, with functions and data named like
 * insides of the player (which the installed library keeps to itself): it
 * reads a module file, opens it for pulling and writes the song's frames to
 * standard output in chunks of uneven sizes, as raw 16-bit stereo; or with
 * --inspect checks what the player says of the module against its bytes
 * (inspect.c). A player instance in the host's memory plays the song beside
 * the built-in player, call for call, and must give the same frames.
 *   c_host SONG.xm > song.raw
 *   c_host --inspect SONG.xm */
#include <modplayer/player.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inspect.h"

/* Names the player uses inside; a host may define them all for itself. */
int playerState = 1;
const char* FileSource = "file";
const char* MemorySource = "memory";
int LoadModule(void) { return 2; }
int SetTempo(int bpm) { return bpm; }
int ProcessRow(void) { return 3; }
int RenderBuffer(void) { return 4; }
int MixVoices(void) { return 5; }
int StopPlayback(void) { return 6; }
int SequencerTick(void) { return 7; }
int PoolAlloc(int bytes) { return bytes; }

static unsigned char* ReadFile(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  unsigned char* bytes = NULL;
  long length = 0;
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes = malloc((size_t)length);
    if (bytes && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(file);
  *size = length;
  return bytes;
}

static unsigned char instanceMemory[MODPLAYER_MEMORY_BYTES];

int main(int argc, char** argv) {
  static const uint32_t chunks[] = {1, 441, 5000, 1024, 3, 2047, 17};
  static int16_t frames[2 * 5000], instanceFrames[2 * 5000];
  modplayer* instance = modplayer_init(instanceMemory, sizeof instanceMemory);
  long size = 0;
  const int inspect = argc == 3 && strcmp(argv[1], "--inspect") == 0;
  unsigned char* image = argc == 2 || inspect ? ReadFile(argv[argc - 1], &size) : NULL;
  if (!image) {
    fprintf(stderr, "usage: c_host [--inspect] SONG.xm (a readable file)\n");
    return 2;
  }
  if (inspect) {
    const int status = Inspect(image, size);
    free(image);
    return status;
  }
  /* The host's own names are still its own. */
  if (playerState != 1 || LoadModule() != 2 || SetTempo(9) != 9 || ProcessRow() != 3 || RenderBuffer() != 4 ||
      MixVoices() != 5 || StopPlayback() != 6 || SequencerTick() != 7 || PoolAlloc(8) != 8 ||
      FileSource[0] != 'f' || MemorySource[0] != 'm') {
    fprintf(stderr, "c_host: a name of the host was taken over\n");
    return 1;
  }
  if (OpenModule(image, (int32_t)size, PLAY_FROM_MEMORY | PLAY_NO_LOOP) == 0) {
    fprintf(stderr, "c_host: %s\n", GetLoadError());
    return 1;
  }
  if (!instance || modplayer_open(instance, image, (int32_t)size, PLAY_FROM_MEMORY | PLAY_NO_LOOP, 48000) == 0) {
    fprintf(stderr, "c_host: the instance did not open the song\n");
    return 1;
  }
  free(image); /* the players keep their own copies */
  for (unsigned turn = 0;; ++turn) {
    uint32_t wanted = chunks[turn % (sizeof chunks / sizeof chunks[0])];
    uint32_t got = RenderFrames(frames, wanted);
    if (modplayer_render(instance, instanceFrames, wanted) != got ||
        memcmp(frames, instanceFrames, (size_t)got * 4) != 0) {
      fprintf(stderr, "c_host: the instance's frames differ from the built-in player's\n");
      return 1;
    }
    if (got > 0 && fwrite(frames, 4, got, stdout) != got) return 1;
    if (got < wanted) break;
  }
  PlayModule(NULL, 0, 0);
  modplayer_play(instance, NULL, 0, 0);
  return 0;
}
