#!/usr/bin/env bash
# Checksums of the engine's outputs over the corpus (every file under several option sets,
# the file identifier fixed), for checking that a change of structure leaves every output
# byte for byte as it was: run it at both commits and compare the two lists.
# Usage: scripts/compare-corpus-outputs.sh BUILD_DIR [CORPUS_DIR] > sums.txt
set -euo pipefail
build=${1:?usage: compare-corpus-outputs.sh BUILD_DIR [CORPUS_DIR]}
corpus=${2:-$(dirname "$0")/../../shared/corpus}
cmake --build "$build" --target engine_corpus_outputs >&2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tests/engine/engine_corpus_outputs" "$corpus" "$out" >&2
(cd "$out" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
