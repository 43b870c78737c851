#!/usr/bin/env bash
# What tools/test.sh prints last: test_summary.py over a real ctest run.
#   check_summary.sh TEST_SUMMARY_PY WORK_DIR
set -euo pipefail
summary=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(legs NONE)
enable_testing()
add_test(NAME passes COMMAND printf "fine \\033[K\\001\\n")
add_test(NAME fails COMMAND sh -c "echo broken; exit 1")
add_test(NAME skips COMMAND sh -c "echo 'SKIP (check): no display here'; exit 77")
add_test(NAME skips_too COMMAND sh -c "echo 'skipped: no display here'; exit 77")
set_tests_properties(skips skips_too PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
(cd "$work/build" && ctest --output-junit "$work/leg.xml" >/dev/null) && fail "the failing test passed ctest"
status=0
python3 "$summary" one="$work/leg.xml" unbuilt= packaged=BUILT >"$work/out" || status=$?
[ "$status" -eq 1 ] || fail "status $status with failures"
[ "$(tail -1 "$work/out")" = "1 passed, 2 failed, 2 skipped" ] || fail "last line: $(tail -1 "$work/out")"
grep -qx 'skipped, no display here: skips (one), skips_too (one)' "$work/out" || fail "no reason line: $(cat "$work/out")"
grep -qx 'unbuilt: did not build, no tests ran (counted as 1 failed)' "$work/out" || fail "$(cat "$work/out")"
python3 "$summary" packaged=BUILT >"$work/clean" || fail "status $? without failures"
[ "$(tail -1 "$work/clean")" = "0 passed, 0 failed, 0 skipped" ] || fail "last line: $(tail -1 "$work/clean")"
echo "summary: $(tail -1 "$work/out")"
