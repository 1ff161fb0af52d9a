#!/bin/sh
# The long run of the hostile-archive tests: the corpus, the hostile layer files and thousands
# of mutations (the test suite opens a few hundred), each open in a child process that must also
# end within 5 s. Prints the slowest open and the peak memory of the children.
# Usage: scripts/fuzz-project-archives.sh [count] [build folder]   (after a build of KavrelTests)
#        With OPEN_CHILD=build-asan/tests/KavrelProjectOpenChild the opens run under
#        AddressSanitizer and UBSan (build only that target there); a build-asan folder as the
#        build folder runs the tests themselves under them too.
set -eu
cd "$(dirname "$0")/.."
count="${1:-3000}"
build="${2:-build}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
[ -n "${OPEN_CHILD:-}" ] && export KAVREL_PROJECT_OPEN_CHILD="$(realpath "$OPEN_CHILD")"
KAVREL_ARCHIVE_FUZZ_COUNT="$count" KAVREL_ARCHIVE_OPEN_SECONDS=5 KAVREL_ARCHIVE_FUZZ_SEED="${SEED:-$(date +%s)}" \
    xvfb-run -a -s '-screen 0 1280x800x24' \
    "$build/tests/KavrelTests" --gtest_filter='ProjectHostileArchives.*:ProjectArchiveFuzz.*'
