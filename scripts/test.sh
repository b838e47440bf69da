#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included, warnings as errors) and runs
# every test; then builds the tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/) and runs them all once more.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRAVLIN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVLIN_WERROR=ON -DRAVLIN_SANITIZE=ON \
  -DRAVLIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
# Leaks are not checked: Qt's and fontconfig's caches live until exit by design.
(cd build-sanitize && QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" --timeout 600)
