# Sourced by the test scripts: `phase NAME COMMAND...` runs COMMAND, prints how long it took
# and, when KESTROVAN_PHASE_TIMES names a file, appends "<seconds>  NAME" to it. Returns
# COMMAND's status. COMMAND runs in the `||` context of the caller, so give it a program or a
# subshell, not a function that relies on `set -e`.
phase() {
  local name=$1 start=$EPOCHREALTIME status=0 seconds
  shift
  "$@" || status=$?
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  echo "== $name: $seconds s$( ((status == 0)) || echo " (failed, status $status)")"
  if [[ -n ${KESTROVAN_PHASE_TIMES:-} ]]; then
    printf '%8s s  %s%s\n' "$seconds" "$name" "$( ((status == 0)) || echo ' (failed)')" \
      >>"$KESTROVAN_PHASE_TIMES"
  fi
  return $status
}
