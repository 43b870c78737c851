/* crossfade: two songs at once, each on a player instance of its own, at
 * the host's rate in float samples: the first plays alone, then fades out
 * while the second fades in, as a game's music goes over to the next level's.
 * Writes interleaved stereo 32-bit floats (native order) to OUT.
 *   crossfade FIRST SECOND SECONDS OUT.raw
 * The first song sounds alone for SECONDS, the fade takes 2 seconds more. */
#include <modplayer/player.h>

#include <stdio.h>
#include <stdlib.h>

#define RATE 44100
#define BLOCK 441 /* frames a call: 10 ms */
#define FADE_FRAMES (2 * RATE)

/* The memory of one instance, which the host provides (modplayer_init places
 * the player in it). */
static unsigned char firstMemory[MODPLAYER_MEMORY_BYTES];
static unsigned char secondMemory[MODPLAYER_MEMORY_BYTES];

static modplayer* Open(unsigned char* memory, const char* path) {
  modplayer* player = modplayer_init(memory, MODPLAYER_MEMORY_BYTES);
  if (player && modplayer_open(player, path, 0, PLAY_FROM_FILE | PLAY_FLOAT, RATE) != 0) return player;
  fprintf(stderr, "crossfade: cannot play %s: %s\n", path, player ? modplayer_load_error(player) : "no memory");
  return NULL;
}

int main(int argc, char** argv) {
  static float first[2 * BLOCK], second[2 * BLOCK];
  modplayer *a, *b;
  FILE* out;
  long alone, frame;
  if (argc != 5 || (alone = strtol(argv[3], NULL, 10) * RATE) < 0) {
    fprintf(stderr, "usage: crossfade FIRST SECOND SECONDS OUT.raw\n");
    return 2;
  }
  a = Open(firstMemory, argv[1]);
  b = Open(secondMemory, argv[2]);
  out = fopen(argv[4], "wb");
  if (!a || !b || !out) return 1;
  for (frame = 0; frame < alone + FADE_FRAMES; frame += BLOCK) {
    uint32_t k;
    if (modplayer_render_float(a, first, BLOCK) != BLOCK) break;
    if (frame >= alone) {
      /* Both sound: the first falls as the second rises, in equal steps a frame. */
      if (modplayer_render_float(b, second, BLOCK) != BLOCK) break;
      for (k = 0; k < BLOCK; ++k) {
        const float rising = (float)(frame - alone + k) / FADE_FRAMES;
        first[2 * k] = first[2 * k] * (1 - rising) + second[2 * k] * rising;
        first[2 * k + 1] = first[2 * k + 1] * (1 - rising) + second[2 * k + 1] * rising;
      }
    }
    if (fwrite(first, 2 * sizeof(float), BLOCK, out) != BLOCK) return 1;
  }
  modplayer_play(a, NULL, 0, 0); /* stop and release, before the memory goes */
  modplayer_play(b, NULL, 0, 0);
  return fclose(out) == 0 && frame >= alone + FADE_FRAMES ? 0 : 1;
}
