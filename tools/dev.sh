#!/usr/bin/env bash
# The developer's entry point.
#   tools/dev.sh run      build the door alone, then start it locally on the
#                         example board
#   tools/dev.sh test     build, run every test, then the tests again under
#                         AddressSanitizer and UBSan, then each fuzzer briefly
#   tools/dev.sh package  build build-release/quillmere_<version>_<arch>.deb
#                         (optimised, stripped); tools/package_check.sh checks it
#   tools/dev.sh deps     install the Debian packages the build and tests need
# Missing packages are installed first (apt-get; sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ make cmake clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libncurses-dev
          python3 python3-pyte tmux socat libtelnet-dev pkg-config libfaketime
          dpkg-dev lintian man-db groff-base file)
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

# A flag set Debian builds its packages with, every hardening on.
buildflags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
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
    echo "Building the door (build/quillm) alone; tools/dev.sh test builds the tests."
    cmake -S . -B build >/dev/null
    cmake --build build -j "$JOBS" --target quillm
    [ -d build/board ] || cp -r examples build/board
    cd build/board
    exec ../quillm QUILLM.CFG LOCAL
    ;;
  test)
    ensure_deps
    build build -DVESTIBAR_WERROR=ON
    ctest --test-dir build --output-on-failure -j "$JOBS"
    # The shared C++ runtime under the sanitizers, so that ASan's operator new
    # and delete checks see every allocation.
    build build-sanitize -DVESTIBAR_SANITIZE=ON -DVESTIBAR_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug \
      -DVESTIBAR_STATIC_CXX_RUNTIME=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"
    # Every drop-file reader and the configuration under libFuzzer, briefly.
    tools/fuzz.sh "${FUZZ_SECONDS:-15}"
    ;;
  package)
    ensure_deps
    echo "Building quillm for the package (optimised, Debian's hardening flags) in build-release/."
    # Fortified, stack-protected, read-only relocations bound at start;
    # CPack strips the program it packs.
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVESTIBAR_TESTS=OFF -DVESTIBAR_BENCHMARKS=OFF \
          -DCMAKE_CXX_FLAGS="$(buildflags CPPFLAGS) $(buildflags CXXFLAGS)" \
          -DCMAKE_EXE_LINKER_FLAGS="$(buildflags LDFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(buildflags LDFLAGS)" \
          >/dev/null
    cmake --build build-release -j "$JOBS"
    rm -f build-release/quillmere_*.deb
    (cd build-release && cpack -G DEB >/dev/null)
    ls build-release/quillmere_*.deb
    ;;
  *)
    sed -n '2,10p' "$0"
    exit 2
    ;;
esac
