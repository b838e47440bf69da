#!/usr/bin/env bash
# bash scripts/test.sh             installs what is missing, builds everything in build/ (Release,
#                                  benchmarks included, warnings as errors) and runs every test.
# bash scripts/test.sh --sanitize  builds the tests in build-sanitize/ under AddressSanitizer and
#                                  UndefinedBehaviorSanitizer and runs them all.
# bash scripts/test.sh --thread    builds the exam server's and the data layer's tests in
#                                  build-tsan/ under ThreadSanitizer and runs them (CI runs all three).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"

if [ "${1:-}" = "--sanitize" ]; then
  # -O1 with line tables: the sanitizers' reports name file and line, and the build takes far
  # less than with full debug information.
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DRAVLIN_WERROR=ON -DRAVLIN_SANITIZE=ON -DRAVLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j"$jobs"
  # Leaks are not checked: Qt's and fontconfig's caches live until exit by design.
  (cd build-sanitize && QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$jobs" --timeout 600)
  exit 0
fi

if [ "${1:-}" = "--thread" ]; then
  # The exam server's and the data layer's tests under ThreadSanitizer: the threads are theirs.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DRAVLIN_WERROR=ON -DRAVLIN_TSAN=ON -DRAVLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target server_tests data_tests RestSvr ravlin-test-serverhost ravlin-test-componenthost
  # die_after_fork=0: a test starts the server's process again (fork, then exec at once) while
  # its client threads wait for it.
  (cd build-tsan && QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/../tests/tsan.supp" \
    ctest --output-on-failure -j"$jobs" --timeout 600 -L 'server_tests|data_tests')
  exit 0
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRAVLIN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
