// MixVoices throughput in voice-frames per second (the items-processed
// counter): 32 looping voices at steps of about 0.2, 1.0 and 3.7 samples per
// frame, over samples converted from 8-bit data and full 16-bit ones, with
// volumes steady or with ramps running on every frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "player/builtin.h"
#include "player/records.h"
#include "player/sound/mixer.h"

namespace {

constexpr uint32_t VOICES = 32;
constexpr uint32_t SAMPLE_LENGTH = 20000;
constexpr uint32_t LOOP_START = 2000;

// One looping sample as the loader leaves it: header, values, guard.
std::unique_ptr<int16_t[]> MakeSample(bool from8Bit) {
  std::unique_ptr<int16_t[]> storage(new int16_t[sizeof(Sample) / 2 + SAMPLE_LENGTH + 3]());
  Sample* sample = reinterpret_cast<Sample*>(storage.get());
  sample->length = SAMPLE_LENGTH;
  sample->loopStart = LOOP_START;
  sample->loopLength = SAMPLE_LENGTH - LOOP_START;
  sample->loopMode = 1;
  sample->is16Bit = from8Bit ? 0 : 1;
  int16_t* values = SampleData(sample);
  uint32_t noise = 12345;
  for (uint32_t i = 0; i < SAMPLE_LENGTH; ++i) {
    noise = noise * 1103515245 + 12345;
    values[i] = from8Bit ? int16_t(int8_t(noise >> 24) * 256) : int16_t(noise >> 16);
  }
  values[SAMPLE_LENGTH] = values[LOOP_START];
  return storage;
}

void SetUpVoices(Voice* voices, const Sample* sample, uint64_t step) {
  for (uint32_t v = 0; v < VOICES; ++v) {
    Voice& voice = voices[v];
    voice = Voice{};
    voice.sample = sample;
    voice.positionInt = int32_t(v * 577 % SAMPLE_LENGTH);
    voice.stepInt = uint32_t(step >> 32);
    voice.stepFrac = uint32_t(step) + v * 1000;  // keep the voices apart
    voice.targetLeft = voice.targetRight = 40 + int32_t(v);
    voice.currentLeft = voice.currentRight = 64 * voice.targetLeft;
    voice.lastTargetLeft = voice.lastTargetRight = uint16_t(voice.targetLeft);
  }
}

// Arguments: step in 1/10 samples per frame, 1 for 8-bit-derived data, 1 for
// running ramps (new targets every 64 frames, so every frame ramps).
void MixerThroughput(benchmark::State& state) {
  const uint64_t step = (uint64_t(state.range(0)) << 32) / 10;
  const bool from8Bit = state.range(1) != 0;
  const bool ramping = state.range(2) != 0;
  std::unique_ptr<int16_t[]> storage = MakeSample(from8Bit);
  static Voice voices[VOICES];
  SetUpVoices(voices, reinterpret_cast<const Sample*>(storage.get()), step);
  SequencerState& sequencer = playerState.sequencer;
  sequencer.voices = voices;
  sequencer.channelCount = VOICES / 2;
  int32_t flip = 0;
  for (auto _ : state) {
    std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
    if (ramping) {
      for (uint32_t span = 0; span < BUFFER_FRAMES; span += 64) {
        flip ^= 1;
        for (Voice& voice : voices) voice.targetLeft = voice.targetRight = 20 + 80 * flip;
        MixVoices(span, 64);
      }
    } else {
      MixVoices(0, BUFFER_FRAMES);
    }
    benchmark::DoNotOptimize(playerState.mixBuffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * VOICES * BUFFER_FRAMES);
  sequencer.voices = nullptr;
  sequencer.channelCount = 0;
}

BENCHMARK(MixerThroughput)
    ->ArgNames({"step_x10", "from8bit", "ramps"})
    ->ArgsProduct({{2, 10, 37}, {1, 0}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
