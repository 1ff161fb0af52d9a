#!/bin/sh
# Opens 2,000 randomly damaged project archives (the test suite opens a few hundred).
# Usage: scripts/fuzz-project-archives.sh [count]   (after a build into build/)
set -eu
cd "$(dirname "$0")/.."
KAVREL_ARCHIVE_FUZZ_COUNT="${1:-2000}" xvfb-run -a -s '-screen 0 1280x800x24' \
    build/tests/KavrelTests --gtest_filter='ProjectArchiveFuzz.*'
