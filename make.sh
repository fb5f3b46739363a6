#!/bin/bash
# Builds and checks the project. Run from anywhere; build folders go to $QIZ_BUILD_ROOT
# (default: build/ in the source tree).
#
#   ./make.sh demo          build the native tools and run the main job
#   ./make.sh test [stage]  build and run every test stage (or only the stages named)
#   ./make.sh fuzz [seconds] [target...]
#                           build the fuzz targets with clang and run each (or those named) for
#                           the given time (default 600 s) over its corpus; not part of `test`
#
# Run as root on a fresh Debian 12 machine and the missing packages are installed first
# (apt-get update, apt-get install); otherwise the command names what to install.
#
# Adding a test stage: write a function stage_<name>, append <name> to TEST_STAGES and any
# Debian packages it needs to PACKAGES. Each stage builds in its own folder under $BUILD_ROOT.
set -euo pipefail

SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_ROOT="${QIZ_BUILD_ROOT:-$SOURCE_DIR/build}"
JOBS="${QIZ_JOBS:-2}"

DEMO_PACKAGES=(cmake make g++ libgtest-dev g++-mingw-w64-x86-64)
PACKAGES=(python3 cmake make g++ libgtest-dev g++-multilib qemu-user g++-mingw-w64-i686 g++-mingw-w64-x86-64)
TEST_STAGES=(layers native_sanitized native_m32 mingw32 mingw64 fuzz_corpus wine64 wine32_smoke)
# The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
FUZZ_TARGETS=(archive_reader_fuzz archive_extract_fuzz encrypted_archive_fuzz lz_decoder_fuzz
  ppm_decoder_fuzz filter_vm_fuzz script_fuzz message_block_fuzz html_text_fuzz volume_set_fuzz)
# Per input: 60 s (a filter program may run 25 million instructions, about 2 s with the
# sanitizers on an idle core); memory above the most the format lets an input claim (4 MB
# window, VM memory, 256 MB PPM heap, the sanitizers' own overhead).
FUZZ_LIMITS=(-timeout=60 -rss_limit_mb=2560 -malloc_limit_mb=2560)
# The Windows test suite: the 64-bit stub under Wine on a private X server.
WINE_PACKAGES=(wine wine64 xvfb xdotool imagemagick osslsigncode openssl python3 icoutils python3-pefile)

log() { printf '\n=== %s\n' "$*"; }

# Installs the packages that are not installed yet (as root), or names them and stops.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  log "installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure <folder> <cmake arguments...>, then build the targets named in $TARGETS (or all).
configure_and_build() {
  local dir="$BUILD_ROOT/$1"
  shift
  cmake -S "$SOURCE_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" ${TARGETS:+--target $TARGETS}
}

# The engine folders' include order (scripts/check-layers.py holds the table): fails, naming
# each place, on an include of a folder above.
stage_layers() {
  log "include order of the engine folders"
  python3 "$SOURCE_DIR/scripts/check-layers.py"
}

stage_native_sanitized() {
  log "native tests with address and undefined-behaviour sanitizers"
  TARGETS=qiz_tests configure_and_build native-asan -DQIZ_SANITIZE=ON
  (cd "$BUILD_ROOT/native-asan" && ./qiz_tests --gtest_brief=1)
}

stage_native_m32() {
  log "native 32-bit tests under qemu-i386"
  if [ "$(id -u)" -eq 0 ]; then
    "$SOURCE_DIR/scripts/register-qemu-i386.sh"
  fi
  TARGETS=qiz_tests configure_and_build native-m32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
    -DQIZ_GTEST_FROM_SOURCE=ON
  (cd "$BUILD_ROOT/native-m32" && ./qiz_tests --gtest_brief=1)
}

# check_stub_size <build folder> <most bytes>: the stub is prepended to every installer, so its
# size is held to a budget; the build output is deterministic, so this is an exact check.
check_stub_size() {
  local stub="$BUILD_ROOT/$1/ui/win32/qizsfx.exe"
  local size
  size=$(stat -c %s "$stub")
  echo "$1 qizsfx.exe: $size bytes (budget $2)"
  if [ "$size" -gt "$2" ]; then
    echo "$stub is $size bytes, over its budget of $2 bytes" >&2
    exit 1
  fi
}

# Budgets of the stubs. The 64-bit stub is held to its goal of 160 KB; the 32-bit one, whose goal
# is 128 KB, is held where it stands (150 KB when this was set) so that it cannot grow.
STUB_BUDGET_32=$((152 * 1024))
STUB_BUDGET_64=$((160 * 1024))

stage_mingw32() {
  log "Windows 32-bit cross build"
  TARGETS= configure_and_build mingw32 -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw32.cmake"
  check_stub_size mingw32 "$STUB_BUDGET_32"
}

stage_mingw64() {
  log "Windows 64-bit cross build"
  TARGETS= configure_and_build mingw64 -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw64.cmake"
  check_stub_size mingw64 "$STUB_BUDGET_64"
}

stage_wine64() {
  log "Windows tests: the 64-bit self-extractor under Wine"
  ensure_packages "${WINE_PACKAGES[@]}"
  # The stub, the Windows qiz tool and the helper programs the cases run (a folder left by the
  # demo may lack some).
  TARGETS="qizsfx qiz setup_probe window_probe setup_actions_probe console_event_probe" configure_and_build mingw64 \
    -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw64.cmake"
  TARGETS=qiz configure_and_build native-asan -DQIZ_SANITIZE=ON
  # Every case runs by default; QIZ_WINE_CASES names the cases to run instead ("all": every case).
  local cases="${QIZ_WINE_CASES:-stub-image silent install cancel inaccessible cancel-extraction password password-headers finish-program replace signed license tempmode setup setup-actions hostile-names hostile-streams missing-volume streams create-services create-unicode command-line-unicode failed-replacement console-events prompt-names shortcut-inside-prefix texts browse translations volume-beside-first branded}"
  [ "$cases" = all ] && cases=
  # shellcheck disable=SC2086
  "$SOURCE_DIR/tests/win/run.sh" "$BUILD_ROOT/mingw64" "$BUILD_ROOT/native-asan" $cases
}

# Builds the fuzz targets and writes the generated seed corpus to $BUILD_ROOT/fuzz/corpus.
build_fuzz() {
  ensure_packages "${FUZZ_PACKAGES[@]}"
  TARGETS=fuzz_targets configure_and_build fuzz -DQIZ_BUILD_FUZZ=ON -DQIZ_SANITIZE=ON \
    -DQIZ_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  "$BUILD_ROOT/fuzz/fuzz/make_fuzz_seeds" "$BUILD_ROOT/fuzz/corpus"
}

# The inputs a target runs over: its corpus and the crash inputs kept as regression fixtures.
fuzz_inputs() {
  echo "$BUILD_ROOT/fuzz/corpus/$1"
  [ -d "$SOURCE_DIR/tests/fuzz_regressions/$1" ] && echo "$SOURCE_DIR/tests/fuzz_regressions/$1"
  return 0
}

stage_fuzz_corpus() {
  log "fuzz targets, each over its seed corpus and regression inputs once"
  build_fuzz
  for target in "${FUZZ_TARGETS[@]}"; do
    local output="$BUILD_ROOT/fuzz/$target.log"
    # shellcheck disable=SC2046
    if ! "$BUILD_ROOT/fuzz/fuzz/$target" -runs=0 "${FUZZ_LIMITS[@]}" $(fuzz_inputs "$target") >"$output" 2>&1; then
      tail -n 40 "$output" >&2
      echo "$target failed on its corpus" >&2
      exit 1
    fi
    echo "$target: $(grep -E "INITED" "$output" | tail -n 1)"
  done
}

run_fuzz() {
  local seconds="${1:-600}"
  [ $# -gt 0 ] && shift
  local targets=("$@")
  [ ${#targets[@]} -eq 0 ] && targets=("${FUZZ_TARGETS[@]}")
  build_fuzz
  for target in "${targets[@]}"; do
    log "$target for $seconds s"
    mkdir -p "$BUILD_ROOT/fuzz/artifacts/$target"
    # shellcheck disable=SC2046
    nice -n 10 "$BUILD_ROOT/fuzz/fuzz/$target" -max_total_time="$seconds" "${FUZZ_LIMITS[@]}" \
      -print_final_stats=1 -artifact_prefix="$BUILD_ROOT/fuzz/artifacts/$target/" \
      $(fuzz_inputs "$target")
  done
}

# The 32-bit stub (the shipped form) once under Wine's 32-bit loader, emulated by qemu-i386, in a
# 64-bit prefix made by the native wine64 (tests/win/smoke32.sh). The emulated work is a few
# minutes of CPU: on an idle 2-core machine the whole stage took about 3 minutes (prefix 106 s,
# installer 63 s); under heavy load it stretches to 15 to 25 minutes. It runs last, after wine64:
# installing wine32:i386 makes every later prefix set up its emulated 32-bit half as well.
stage_wine32_smoke() {
  log "Windows smoke test: the 32-bit self-extractor under emulated 32-bit Wine"
  if [ "$(id -u)" -eq 0 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; apt-get update; }
  fi
  ensure_packages "${WINE_PACKAGES[@]}" qemu-user wine32:i386
  if [ "$(id -u)" -eq 0 ]; then
    "$SOURCE_DIR/scripts/register-qemu-i386.sh"
  fi
  TARGETS=qizsfx configure_and_build mingw32 -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw32.cmake"
  TARGETS=qiz configure_and_build native-asan -DQIZ_SANITIZE=ON
  local started=$SECONDS
  "$SOURCE_DIR/tests/win/smoke32.sh" "$BUILD_ROOT/mingw32" "$BUILD_ROOT/native-asan"
  log "32-bit smoke test took $((SECONDS - started)) s"
}

run_demo() {
  ensure_packages "${DEMO_PACKAGES[@]}"
  log "native build"
  TARGETS=qiz configure_and_build native -DQIZ_BUILD_TESTS=OFF
  log "Windows 64-bit build of the self-extractor"
  TARGETS="qizsfx setup_probe" configure_and_build mingw64 -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw64.cmake"
  log "demo installer"
  "$SOURCE_DIR/scripts/demo.sh" "$BUILD_ROOT/native" "$BUILD_ROOT/mingw64" "$BUILD_ROOT/demo"
}

run_tests() {
  ensure_packages "${PACKAGES[@]}"
  local stages=("$@")
  [ ${#stages[@]} -eq 0 ] && stages=("${TEST_STAGES[@]}")
  local started=$SECONDS
  for stage in "${stages[@]}"; do
    "stage_$stage"
  done
  log "all stages passed (${stages[*]}) in $((SECONDS - started)) s"
}

case "${1:-}" in
  demo) run_demo ;;
  test) shift; run_tests "$@" ;;
  fuzz) shift; run_fuzz "$@" ;;
  *)
    echo "usage: $0 demo | test [stage...] | fuzz [seconds] [target...]" >&2
    echo "stages: ${TEST_STAGES[*]}" >&2
    exit 2
    ;;
esac
