#!/usr/bin/env bash
# Installs every package, builds with warnings as errors and runs the whole test suite;
# then builds again under ThreadSanitizer and runs the tests labelled "tsan" there, and once
# more under AddressSanitizer with UndefinedBehaviorSanitizer and runs the whole suite there.
# ZOR_SKIP_TSAN=1 or ZOR_SKIP_ASAN=1 leaves a sanitizer build out.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZOR_BUILD_DIR:-$here/build}"
"$here/scripts/install-deps.sh"

ZOR_BUILD_DIR="$build" "$here/scripts/build.sh" -DZOR_WERROR=ON
(cd "$build" && ctest --output-on-failure -j"${ZOR_JOBS:-$(nproc)}" "$@")

if [ "${ZOR_SKIP_TSAN:-0}" != 1 ]; then
  ZOR_BUILD_DIR="$build-tsan" "$here/scripts/build.sh" -DZOR_WERROR=ON -DZOR_SANITIZE=thread \
    -DZOR_BUILD_BENCH=OFF
  (cd "$build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j"${ZOR_JOBS:-$(nproc)}" -L tsan "$@")
fi

if [ "${ZOR_SKIP_ASAN:-0}" != 1 ]; then
  ZOR_BUILD_DIR="$build-asan" "$here/scripts/build.sh" -DZOR_WERROR=ON -DZOR_SANITIZE=address \
    -DZOR_BUILD_BENCH=OFF
  # intercept_tls_get_addr=0: GCC 12's runtime takes a small dynamic thread-local block that
  # happens to start 16 bytes into a page for an old glibc layout, reads a range from the
  # words before it, and its leak check then scans that range and crashes ("Tracer caught
  # signal 11") or loops. Dynamic thread-local blocks stay covered: the leak check counts
  # whatever the dynamic linker allocates as reachable.
  (cd "$build-asan" && ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp" \
    ctest --output-on-failure -j"${ZOR_JOBS:-$(nproc)}" "$@")
fi
