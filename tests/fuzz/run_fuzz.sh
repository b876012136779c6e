#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build: first over the fixed seed corpus
# (a regression run), then for SECONDS of fuzzing on a scratch copy of the
# corpus, so the corpus in the repository never changes by itself.
#   run_fuzz.sh BUILD_DIR SECONDS [SCRATCH_DIR]
# New crash inputs are kept in SCRATCH_DIR/NAME/crashes/ and listed; any
# crash, leak or sanitizer report makes the script fail. Without SCRATCH_DIR a
# passing run removes its temporary directory.
set -u
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
keep=${3:+yes}
scratch=${3:-$(mktemp -d /tmp/brickduel-fuzz-XXXXXX)}
mkdir -p "$scratch"
status=0
for source in "$here"/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  target="$build/${name}_fuzz"
  corpus="$here/corpus/$name"
  if [ ! -x "$target" ]; then
    echo "fuzz: $target is missing (make build-fuzz)" >&2
    status=1
    continue
  fi
  work="$scratch/$name"
  mkdir -p "$work/corpus" "$work/crashes"
  cp "$corpus"/* "$work/corpus/" 2>/dev/null
  if ! "$target" -runs=0 "$corpus" >"$work/corpus.log" 2>&1; then
    echo "fuzz: $name: the fixed corpus fails:" >&2
    tail -n 30 "$work/corpus.log" >&2
    status=1
    continue
  fi
  if [ "$seconds" -gt 0 ]; then
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/fuzz.log" 2>&1
    code=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz.log" | grep -o '[0-9]*$')
    echo "fuzz: $name: ${runs:-?} runs in ${seconds}s, corpus $(ls "$work/corpus" | wc -l) inputs"
    crashes=$(ls "$work/crashes")
    if [ $code -ne 0 ] || [ -n "$crashes" ]; then
      echo "fuzz: $name: FAILED (exit $code); crash inputs:" >&2
      for c in $crashes; do echo "  $work/crashes/$c" >&2; done
      grep -E 'ERROR|SUMMARY|_fuzz: ' "$work/fuzz.log" | head -n 10 >&2
      status=1
    fi
  fi
done
# A passing run in a scratch directory of our own leaves nothing behind.
if [ $status -eq 0 ] && [ -z "$keep" ]; then
  rm -rf "$scratch"
else
  echo "fuzz: logs and new inputs in $scratch"
fi
exit $status
