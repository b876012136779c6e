#!/usr/bin/env bash
# quietly.sh NOTE LOG COMMAND...: prints NOTE as the one line of progress and
# runs COMMAND with all its output kept in LOG. When it fails, the log is
# shown in full on stderr (less make's directory lines) and its exit status
# is returned.
set -uo pipefail
note=$1 log=$2
shift 2
mkdir -p "$(dirname "$log")"
echo "$note"
"$@" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  grep -Ev '^g?make(\[[0-9]+\])?: (Entering|Leaving) directory' "$log" >&2
  echo "(failed with status $status; the whole log is $log)" >&2
fi
exit "$status"
