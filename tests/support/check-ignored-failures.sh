#!/usr/bin/env bash
# An answer that carries a failure cannot be ignored at the configuration model's and the
# files' boundaries: a source that drops them does not compile with the project's options,
# each dropped answer refused on its own line, while the same calls with their answers cast
# away explicitly compile. Two syntax checks: this costs seconds.
#
#   check-ignored-failures.sh SOURCE_DIR CXX_COMPILER [COMPILE_OPTION...]
set -euo pipefail

[ $# -ge 2 ] || {
  echo "usage: check-ignored-failures.sh SOURCE_DIR CXX_COMPILER [COMPILE_OPTION...]" >&2
  exit 2
}
source_dir=$1 cxx=$2
shift 2
options=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One call per line; each answer carries a failure.
calls=(
  'config.Save(path, KompaxConfig::kFormXml)'
  'config.SaveToBytes(KompaxConfig::kFormXml, bytes)'
  'KompaxConfig::Load(path)'
  'KompaxConfig::LoadText(path, out)'
  'KompaxConfig::LoadXml(path, out)'
  'KompaxConfig::LoadBinary(path, out)'
  'KompaxConfig::LoadBytes(bytes, "where")'
  'KompaxConfig::LoadForm(bytes, KompaxConfig::kFormXml, "where")'
  'KompaxConfig::ImportVersion4(path)'
  'KompaxConfig::ImportVersion4Bytes(bytes, path)'
  'KompaxConfig::ReadVersion4Dictionary(bytes, "", dictionary)'
  'config.ToEngineOptions(tags)'
  'config.ToEngineOptionsUnlocked(tags)'
  'config.FromEngineOptions(tags)'
  'Orvane::WriteFileAtomically(path, bytes, 0600)'
  'Orvane::ReadFileLimited(path, 1024, bytes)'
)

# source FILE STATEMENT...: a function that makes the calls' arguments, then the statements.
source() {
  local file=$1
  shift
  {
    echo '#include "config/AtomicFile.h"'
    echo '#include "config/KompaxConfig.h"'
    echo 'using Orvane::KompaxConfig;'
    echo 'void Calls(KompaxConfig& config, EtsTagSet* tags) {'
    echo '    const std::filesystem::path path("x.pdfkompax5");'
    echo '    std::string bytes;'
    echo '    std::shared_ptr<KompaxConfig> out;'
    echo '    KompaxConfig::Version4Dictionary dictionary;'
    for statement in "$@"; do
      echo "    $statement;"
    done
    echo '}'
  } >"$file"
}

compile() {
  "$cxx" -std=c++17 -fsyntax-only -I"$source_dir" "${options[@]}" "$1" >"$2" 2>&1
}

failures=0

# The calls themselves are sound: with their answers cast away on purpose they compile.
explicit=()
for call in "${calls[@]}"; do
  explicit+=("static_cast<void>($call)")
done
source "$scratch/explicit.cpp" "${explicit[@]}"
if ! compile "$scratch/explicit.cpp" "$scratch/explicit.log"; then
  echo "FAIL: the calls do not compile even with their answers cast away:" >&2
  cat "$scratch/explicit.log" >&2
  exit 1
fi

# Every call's answer dropped, one call a line: each line is refused for that reason.
source "$scratch/dropped.cpp" "${calls[@]}"
if compile "$scratch/dropped.cpp" "$scratch/dropped.log"; then
  echo "FAIL: ignoring the answers compiles" >&2
  exit 1
fi
first_line=$(grep -n '^    const std::filesystem::path' "$scratch/dropped.cpp" | cut -d: -f1)
first_line=$((first_line + 4))
for i in "${!calls[@]}"; do
  line=$((first_line + i))
  if ! grep -q "dropped.cpp:$line:[0-9]*: error: .*\(unused-result\|nodiscard\)" \
    "$scratch/dropped.log"; then
    echo "FAIL: ignoring the answer of ${calls[$i]} is not refused (line $line)" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures of ${#calls[@]} ignored answers were not refused" >&2
  exit 1
fi
echo "all ${#calls[@]} ignored answers refused"
