#include "renders.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>

#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/mixer.h"
#include "player/sound/render.h"

#ifdef WITH_LIBXMP
#include <xmp.h>
#endif

namespace ft2 {
namespace {

// Dividing 16-bit values by a power of two is exact in a float, so comparing samples for equality
// later is meaningful.
constexpr float FULL_SCALE = 32768;

void AppendOutput(std::vector<float>& samples) {
  const int16_t* output = MixOutput();
  for (uint32_t i = 0; i < 2 * BUFFER_FRAMES; ++i) samples.push_back(float(output[i]) / FULL_SCALE);
}

// One buffer mixed as RenderBuffer mixes it (ticks between spans, then the
// conversion), noting where each tick starts and which row it plays. False
// when the song ended inside it: the buffer is then dropped, as the player
// drops it.
bool RenderBufferNotingTicks(size_t bufferStart, std::vector<TickMark>& ticks) {
  std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
  SequencerState& sequencer = playerState.sequencer;
  // A tick can straddle buffers, so the countdown is carried over. If a buffer held 1024 frames
  // and ticks 960, the second tick would get 64 frames here and leave 896 for the next buffer.
  uint32_t countdown = sequencer.framesToNextTick;
  const size_t ticksBefore = ticks.size();
  for (uint32_t frame = 0; frame < BUFFER_FRAMES;) {
    if (countdown == 0) {
      // Taken before SequencerTick runs, while order and row are read after it, so the mark joins
      // this tick's number to the row it plays.
      const int tickInRow = sequencer.tick;
      countdown = SequencerTick();
      if (countdown == 0) {
        // Takes back marks made earlier in this buffer, whose samples the caller will not append.
        ticks.resize(ticksBefore);
        return false;
      }
      ticks.push_back({bufferStart + frame, sequencer.orderIndex, sequencer.row, tickInRow});
    }
    // Mixes up to the next tick or the buffer's end, whichever comes first, so voice changes land
    // on the exact frame.
    const uint32_t span = std::min(countdown, BUFFER_FRAMES - frame);
    MixVoices(frame, span);
    countdown -= span;
    frame += span;
  }
  sequencer.framesToNextTick = countdown;
  ConvertMixBuffer();
  return true;
}

}  // namespace

OurRender RenderOurs(const std::vector<uint8_t>& image, bool stopAtRepeat, size_t maxFrames) {
  OurRender render;
  SetSongEndDetection(stopAtRepeat);
  SetOutputRate(uint32_t(RATE));
  render.ok = offline::Load(image.data(), image.size(), /*loop=*/false);
  if (!render.ok) {
    render.error = "our loader rejects the module";
    return render;
  }
  while (render.Frames() + BUFFER_FRAMES <= maxFrames && RenderBufferNotingTicks(render.Frames(), render.ticks))
    AppendOutput(render.samples);
  offline::Unload();
  SetSongEndDetection(false);
  return render;
}

bool MatchesPlainRender(const std::vector<uint8_t>& image, const OurRender& render) {
  const int buffers = int(render.Frames() / BUFFER_FRAMES);
  if (!offline::Load(image.data(), image.size(), /*loop=*/false)) return false;
  std::vector<float> plain;
  // The callback ignores the buffer it is handed and reads MixOutput through AppendOutput, so both
  // renders are converted by the same code.
  offline::Render(buffers, [](const int16_t*, void* context) { AppendOutput(*static_cast<std::vector<float>*>(context)); },
                  &plain);
  offline::Unload();
  // Vector equality covers length too, so a render that ends at a different buffer fails.
  return plain == render.samples;
}

Render RenderOpenmpt(const std::vector<uint8_t>& image, size_t maxFrames) {
  Render render;
  int error = 0;
  const char* message = nullptr;
  openmpt_module* module = openmpt_module_create_from_memory2(image.data(), image.size(), nullptr, nullptr, nullptr,
                                                              nullptr, &error, &message, nullptr);
  if (!module) {
    render.error = std::string("libopenmpt rejects the module: ") + (message ? message : "no reason given");
    openmpt_free_string(message);
    return render;
  }
  openmpt_free_string(message);
  const char* tracker = openmpt_module_get_metadata(module, "tracker");
  render.tracker = tracker ? tracker : "";
  openmpt_free_string(tracker);
  openmpt_module_set_repeat_count(module, 0);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  // A MOD's channels sit at a quarter and three quarters of the way across
  // in libopenmpt; twice its default separation puts each on one side only,
  // as the Amiga has them.
  if (render.tracker != FT2_TRACKER) openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 200);
  // In FT2 mode its ramps are FT2's own (about 5 ms on every volume change);
  // the comparison skips the start of each tick, where the ramps differ.
  float buffer[2 * 1024];
  for (size_t got; render.Frames() < maxFrames &&
                   (got = openmpt_module_read_interleaved_float_stereo(module, RATE, 1024, buffer)) > 0;)
    render.samples.insert(render.samples.end(), buffer, buffer + 2 * got);
  openmpt_module_destroy(module);
  render.ok = true;
  return render;
}

#ifdef WITH_LIBXMP
bool HaveXmp() { return true; }

Render RenderXmp(const std::vector<uint8_t>& image, size_t maxFrames) {
  Render render;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, image.data(), long(image.size())) != 0) {
    render.error = "libxmp rejects the module";
    xmp_free_context(context);
    return render;
  }
  xmp_start_player(context, RATE, 0);
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  xmp_set_player(context, XMP_PLAYER_MIX, 100);
  int16_t buffer[2 * 1024];
  // The size is in bytes, and the last argument ends playback after one pass instead of looping.
  while (render.Frames() < maxFrames && xmp_play_buffer(context, buffer, sizeof buffer, 1) == 0)
    for (int16_t value : buffer) render.samples.push_back(float(value) / FULL_SCALE);
  // Teardown runs in reverse order of setup: player, module, context.
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  render.ok = true;
  return render;
}
#else
bool HaveXmp() { return false; }

// Leaves `ok` false with a reason, so callers can treat a missing libxmp like a rejected module.
Render RenderXmp(const std::vector<uint8_t>&, size_t) {
  Render render;
  render.error = "built without libxmp";
  return render;
}
#endif

}  // namespace ft2
