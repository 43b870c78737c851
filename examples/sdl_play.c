/* Plays a module (XM or MOD) through SDL2's audio callback: the player
 * renders into SDL's buffer on SDL's audio thread (pull mode), with no sound
 * device of its own and no thread of its own. Ends with the song, or on
 * SIGINT (Ctrl-C) or SIGTERM.
 *   sdl_play SONG */
#include <modplayer/player.h>

#include <SDL.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static SDL_atomic_t songEnded;
static volatile sig_atomic_t interrupted;

/* SDL asks for `bytes` bytes of 16-bit stereo; the player hands out whole
 * frames, and silence follows the song's end. */
static void FillAudio(void* unused, Uint8* stream, int bytes) {
  (void)unused;
  uint32_t wanted = (uint32_t)bytes / 4;
  uint32_t got = RenderFrames((int16_t*)stream, wanted);
  if (got < wanted) {
    SDL_memset(stream + 4 * got, 0, (size_t)(bytes - 4 * (int)got));
    SDL_AtomicSet(&songEnded, 1);
  }
}

static void Interrupt(int signalNumber) {
  (void)signalNumber;
  interrupted = 1;
}

static unsigned char* ReadFile(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  unsigned char* bytes = NULL;
  long length = 0;
  if (!file) return NULL;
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

int main(int argc, char** argv) {
  SDL_AudioSpec wanted, obtained;
  SDL_AudioDeviceID device;
  long size = 0;
  unsigned char* image;
  if (argc != 2) {
    fprintf(stderr, "usage: sdl_play SONG\n");
    return 2;
  }
  image = ReadFile(argv[1], &size);
  if (!image) {
    fprintf(stderr, "sdl_play: cannot read %s\n", argv[1]);
    return 1;
  }
  if (OpenModule(image, (int32_t)size, PLAY_FROM_MEMORY | PLAY_NO_LOOP | PLAY_END_AT_REPEAT) == 0) {
    fprintf(stderr, "sdl_play: %s: %s\n", argv[1], GetLoadError());
    free(image);
    return 1;
  }
  free(image); /* the player holds its own copy of the song */
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "sdl_play: %s\n", SDL_GetError());
    return 1;
  }
  /* The player's own format: SDL converts only if the device wants another. */
  SDL_zero(wanted);
  wanted.freq = 48000;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = 1024;
  wanted.callback = FillAudio;
  device = SDL_OpenAudioDevice(NULL, 0, &wanted, &obtained, 0);
  if (device == 0) {
    fprintf(stderr, "sdl_play: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  /* After SDL_Init, which puts handlers of its own on both signals that only
   * queue an SDL_QUIT event; this program reads no events. */
  signal(SIGINT, Interrupt);
  signal(SIGTERM, Interrupt);
  printf("%s: %u:%02u\n", GetModuleTitle(), GetSongDurationMs() / 60000, GetSongDurationMs() / 1000 % 60);
  SDL_PauseAudioDevice(device, 0);
  while (!SDL_AtomicGet(&songEnded) && !interrupted) SDL_Delay(20);
  SDL_CloseAudioDevice(device); /* waits for the callback: the player is ours again */
  PlayModule(NULL, 0, 0);
  SDL_Quit();
  return 0;
}
