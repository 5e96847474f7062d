#!/usr/bin/env bash
# The developer's entry point.
#   tools/dev.sh run    build, then start the door locally on the example board
#   tools/dev.sh test   build, run every test, then the tests again under
#                       AddressSanitizer and UBSan, then each fuzzer briefly
#   tools/dev.sh deps   install the Debian packages the build and tests need
# Missing packages are installed first (apt-get; sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ make cmake clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libncurses-dev
          python3 python3-pyte tmux socat libtelnet-dev pkg-config libfaketime)
JOBS=$(nproc 2>/dev/null || echo 2)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${PACKAGES[@]}"
}

ensure_deps() {
  local missing=()
  for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    install_deps
  fi
}

build() {  # build <dir> [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
  deps)
    install_deps
    ;;
  run)
    ensure_deps
    build build
    [ -d build/board ] || cp -r examples build/board
    cd build/board
    exec ../quillm QUILLM.CFG LOCAL
    ;;
  test)
    ensure_deps
    build build -DVESTIBAR_WERROR=ON
    ctest --test-dir build --output-on-failure -j "$JOBS"
    build build-sanitize -DVESTIBAR_SANITIZE=ON -DVESTIBAR_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"
    # Every drop-file reader and the configuration under libFuzzer, briefly.
    tools/fuzz.sh "${FUZZ_SECONDS:-15}"
    ;;
  *)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
