#!/usr/bin/env bash
# Measures everything the project has goals for and writes the figures, dated
# and naming the machine, into one file (default docs/results.md):
#   - code size, fixed state and pool use (tools/footprint.sh --m32),
#   - the packed demo (tools/pack-demo.sh),
#   - the web module's size and speed in headless Chromium (bench/web_bench.sh),
#   - the benchmarks of bench/ (mixer, sequencer, loading, seeking, instances),
#   - our player beside libxmp/xmp and libopenmpt/openmpt123: the built-in
#     modules, then whole real songs (bench/compare_players.sh),
#   - how alike real MODs sound in our player and libopenmpt, libxmp beside
#     (bench/compare_sound.sh),
#   - the demo's playback thread (bench/demo_thread_cpu.sh).
#
#   bench/results.sh [--runs N] [--out FILE] [--skip STEP,...]
#
# STEP is one of footprint, pack, web, benchmarks, players, songs, sound, thread.
# --runs N: best of N for the benchmarks and the song comparisons (default 5).
# The real songs are the XM and MOD files that Debian's game data packages
# listed below install; where a package is not installed, its .deb is fetched
# with apt-get download and unpacked into build-results/songs (nothing is
# installed, nothing kept in the repository). Steps whose tools are missing
# say so in the file. Not part of tools/test.sh: it takes about 6 minutes on
# 15 cores once its builds are made, a few more the first time.
# Builds into build/ (the default build, which the benchmark scripts use),
# build-footprint*, build-pack and build-web, with CMAKE_BUILD_PARALLEL_LEVEL
# (default 6) jobs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=5 out=$root/docs/results.md skip=,
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --skip) skip=",$2,"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--out FILE] [--skip STEP,...]" >&2; exit 2 ;;
  esac
done
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
work=$root/build-results
mkdir -p "$work"
rm -f "$work"/*.txt "$work"/*.json "$work"/*.status
song_packages=(bomberclone-data criticalmass-data flobopuyo fb-music-high heroes-sound-tracks
               njam-data pekka-kana-2-data rafkill-data vodovod)
# The packages of ProTracker-family MODs (tuxtype-data holds tuxmath-data's three again).
mod_packages=(bomberclone-data bugsquish circuslinux-data freedroid-data madbomber-data open-invaders-data
              rafkill-data tecnoballz-data tuxmath-data)

started=$(date +%s)
date -u '+%Y-%m-%d %H:%M UTC' >"$work/date.txt"
git log -1 --format='%h (%ad)' --date=short >"$work/commit.txt" 2>/dev/null || echo '?' >"$work/commit.txt"
git diff --quiet HEAD 2>/dev/null || sed -i 's/$/ with changes not committed/' "$work/commit.txt"
{
  echo "cpu: $(lscpu | sed -n 's/^Model name: *//p' | head -1) (family $(lscpu | sed -n 's/^CPU family: *//p'), model $(lscpu | sed -n 's/^Model: *//p' | head -1)$(grep -qw avx2 /proc/cpuinfo && echo ', AVX2'))"
  hypervisor=$(lscpu | sed -n 's/^Hypervisor vendor: *//p')
  [ -z "$hypervisor" ] || echo "virtual machine: $hypervisor"
  echo "cores: $(nproc)"
  echo "memory: $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
  echo "system: Debian $(cat /etc/debian_version 2>/dev/null || echo '?'), Linux $(uname -r)"
  echo "gcc: $(g++ --version | head -1)"
  echo "clang: $(clang++ --version 2>/dev/null | head -1 || echo 'not installed')"
  echo "emscripten: $(emcc --version 2>/dev/null | head -1 || echo 'not installed')"
  echo "node: $(node --version 2>/dev/null || echo 'not installed')"
  echo "chromium: $( (chromium --version || chromium-browser --version) 2>/dev/null | head -1 || echo 'not installed')"
  echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$work/machine.txt"

# Runs one step: its output into NAME.txt, its seconds and status beside.
step() {  # name, command...
  local name=$1; shift
  if [[ $skip == *",$name,"* ]]; then echo "skipped (--skip $name)" >"$work/$name.txt"; return; fi
  echo "== $name" >&2
  local begin=$SECONDS status=0
  "$@" >"$work/$name.txt" 2>&1 || status=$?
  echo "$((SECONDS - begin)) $status" >"$work/$name.status"
}

# The Google Benchmark programs, best of --runs repetitions, as JSON.
benchmarks() {
  cmake -S . -B build -G Ninja >/dev/null &&
    cmake --build build --target mixer_bench sequencer_bench load_bench seek_bench instances_bench players_bench \
      modplay cubedemo fake_dsp turn_floor >/dev/null || return 1
  local name
  for name in mixer_bench sequencer_bench load_bench seek_bench; do
    build/bin/$name --benchmark_repetitions="$runs" --benchmark_out="$work/$name.json" \
      --benchmark_out_format=json --benchmark_format=console --benchmark_color=false >/dev/null || return 1
  done
  build/bin/instances_bench --runs "$runs"
}

players() { build/bin/players_bench --benchmark_color=false 2>&1 | sed -n '/^seconds of audio/,$p'; }

song_files() {  # package..., the songs' paths, one a line
  local package debs=$work/songs/debs
  for package in "$@"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      dpkg -L "$package"
    else
      mkdir -p "$debs" "$work/songs/$package"
      if [ -z "$(ls "$work/songs/$package")" ]; then
        (cd "$debs" && apt-get download -qq "$package" >/dev/null 2>&1) &&
          dpkg -x "$debs/${package}"_*.deb "$work/songs/$package" || echo "cannot fetch $package" >&2
      fi
      find "$work/songs/$package" -type f
    fi
  done | grep -iE '\.(xm|mod)$' | sort -u
}

songs() {
  local files=()
  mapfile -t files < <(song_files "${song_packages[@]}")
  [ ${#files[@]} -gt 0 ] || { echo "no songs found (packages: ${song_packages[*]})"; return 1; }
  echo "${#files[@]} songs"
  bench/compare_players.sh --runs "$runs" "${files[@]}"
}

sound() {  # the MODs, not an XM under a .mod name
  local files=() file
  while read -r file; do
    [ "$(head -c 17 "$file" | tr -d '\0')" = "Extended Module: " ] || files+=("$file")
  done < <(song_files "${mod_packages[@]}" | grep -i '\.mod$')
  [ ${#files[@]} -gt 0 ] || { echo "no MODs found (packages: ${mod_packages[*]})"; return 1; }
  bench/compare_sound.sh "${files[@]}"
}

thread() {
  [ "$(id -u)" = 0 ] || { echo "not measured: needs root (the stand-in device's private mount namespace)"; return 1; }
  bench/demo_thread_cpu.sh --seconds 30
}

step footprint tools/footprint.sh --m32
step pack tools/pack-demo.sh
step web bench/web_bench.sh --runs 3 --live 30
step benchmarks benchmarks
step players players
step songs songs
step sound sound
step thread thread
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/machine.txt"
echo "$(( $(date +%s) - started ))" >"$work/elapsed.txt"

mkdir -p "$(dirname "$out")"
python3 bench/results_format.py "$work" "${song_packages[*]}" "$runs" "${mod_packages[*]}" >"$out" || exit 1
echo "wrote $out in $(( ($(date +%s) - started) / 60 )) min" >&2
