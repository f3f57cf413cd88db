#!/usr/bin/env bash
# Configures small scratch trees of libraries named as the tree's own, with the tree's rank
# table (cmake/library-ranks.txt) and its kompax_library and kompax_check_library_ranks: a
# dependency the layering allows configures; one pointing up, one beside it, one out of its
# group, one on a library without a rank, however it is declared, fails the configuration
# naming the two libraries. Only configurations, nothing is built: this costs seconds.
#
#   check-library-ranks.sh SOURCE_DIR CMAKE GENERATOR CXX_COMPILER
set -euo pipefail

[ $# -eq 4 ] || {
  echo "usage: check-library-ranks.sh SOURCE_DIR CMAKE GENERATOR CXX_COMPILER" >&2
  exit 2
}
source_dir=$1 cmake=$2 generator=$3 cxx=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree"
for name in a b c d e; do
  echo "// A library's (empty) source." >"$tree/$name.cpp"
done

failures=0

# check NAME EXPECTED MESSAGE: configures the libraries read from standard input; EXPECTED is
# "pass" or "fail", and a failure must print MESSAGE.
check() {
  local name=$1 expected=$2 message=$3
  {
    echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(RankCheck LANGUAGES CXX)"
    echo "include(${source_dir}/cmake/KompaxHelpers.cmake)"
    cat
    echo "kompax_check_library_ranks(${source_dir}/cmake/library-ranks.txt)"
  } >"$tree/CMakeLists.txt"
  local log=$scratch/$name.log status=0
  "$cmake" -S "$tree" -B "$scratch/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    >"$log" 2>&1 || status=$?
  if [ "$expected" = pass ] && [ $status -ne 0 ]; then
    echo "FAIL $name: the configuration failed" >&2
    cat "$log" >&2
    failures=$((failures + 1))
  elif [ "$expected" = fail ] && [ $status -eq 0 ]; then
    echo "FAIL $name: the configuration passed" >&2
    failures=$((failures + 1))
  elif [ "$expected" = fail ] && ! tr -s ' \n' ' ' <"$log" | grep -qF -- "$message"; then
    echo "FAIL $name: the configuration failed without \"$message\"" >&2
    cat "$log" >&2
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

check layering-kept pass "" <<'EOF'
kompax_library(kompax_common SOURCES a.cpp)
kompax_library(kompax_logging SOURCES b.cpp DEPS kompax_common)
kompax_library(kompax_pdfcore SOURCES c.cpp)
kompax_library(kompax_engine_base SOURCES d.cpp DEPS kompax_logging PRIVATE_DEPS kompax_pdfcore)
kompax_library(kompax_engine_options SOURCES e.cpp DEPS kompax_engine_base)
EOF

check deps-line-up fail "kompax_engine_options (rank 4) links kompax_engine_scan (rank 5), which is above it" <<'EOF'
kompax_library(kompax_engine_scan SOURCES a.cpp)
kompax_library(kompax_engine_options SOURCES b.cpp DEPS kompax_engine_scan)
EOF

check deps-line-beside fail "kompax_engine_writer (rank 5) links kompax_engine_scan (rank 5), which is beside it" <<'EOF'
kompax_library(kompax_engine_scan SOURCES a.cpp)
kompax_library(kompax_engine_writer SOURCES b.cpp DEPS kompax_engine_scan)
EOF

check private-deps-up fail "kompax_engine_encoders (rank 3) links kompax_engine_options (rank 4), which is above it" <<'EOF'
kompax_library(kompax_engine_options SOURCES a.cpp)
kompax_library(kompax_engine_encoders SOURCES b.cpp PRIVATE_DEPS kompax_engine_options)
EOF

check later-link-up fail "kompax_config (rank 9) links kompax_jobs (rank 10), which is above it" <<'EOF'
kompax_library(kompax_jobs SOURCES a.cpp)
kompax_library(kompax_config SOURCES b.cpp)
target_link_libraries(kompax_config PRIVATE kompax_jobs)
EOF

check generator-expression-up fail "kompax_jobs (rank 10) links kompax_app (rank 13), which is above it" <<'EOF'
kompax_library(kompax_app SOURCES a.cpp)
kompax_library(kompax_jobs SOURCES b.cpp DEPS $<$<BOOL:1>:kompax_app>)
EOF

check header-only-up fail "kompax_common (rank 1, support) links kompax_logging (rank 2, support), which is above it" <<'EOF'
kompax_library(kompax_logging SOURCES a.cpp)
kompax_library(kompax_common SOURCES b.h DEPS kompax_logging)
EOF

check out-of-group fail "kompax_pdfgraphics (rank 2, reader) links kompax_common (rank 1, support), which is outside its group" <<'EOF'
kompax_library(kompax_common SOURCES a.cpp)
kompax_library(kompax_pdfcore SOURCES b.cpp)
kompax_library(kompax_pdfgraphics SOURCES c.cpp DEPS kompax_pdfcore kompax_common)
EOF

check no-rank fail "kompax_unranked has no rank" <<'EOF'
kompax_library(kompax_common SOURCES a.cpp)
kompax_library(kompax_unranked SOURCES b.cpp DEPS kompax_common)
EOF

# The tree's own table names every library once, each with a number for its rank.
awk '!/^[ \t]*(#|$)/ { if (seen[$1]++) print "twice: " $1; if ($2 !~ /^[0-9]+$/) print "no rank: " $1 }' \
  "$source_dir/cmake/library-ranks.txt" >"$scratch/table.txt"
if [ -s "$scratch/table.txt" ]; then
  echo "FAIL table:" >&2
  cat "$scratch/table.txt" >&2
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "$failures rank check(s) failed" >&2
  exit 1
fi
echo "the rank check refuses dependencies against the layering"
