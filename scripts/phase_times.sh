# Sourced by the test scripts: `phase NAME COMMAND...` runs COMMAND, prints how long it took
# and, when KESTROVAN_PHASE_TIMES names a file, appends "<seconds>  NAME" to it. Returns
# COMMAND's status. COMMAND runs in the `||` context of the caller, so give it a program or a
# subshell, not a function that relies on `set -e`.
#
# The benchmarks state their targets in lines of one form, the core's and the page's alike:
#   verdict: <row>: <figure> (goal <goal>) met|MISSED [what else the row tells, such as its range]
# The outermost phase collects those COMMAND prints on its standard output into
# $KESTROVAN_PHASE_TIMES.verdicts ("<phase>: <line>"); `report_verdicts` adds them to the table.
phase() {
  local name=$1 start=$EPOCHREALTIME status=0 seconds out=
  shift
  if [[ -n ${KESTROVAN_PHASE_TIMES:-} && -z ${KESTROVAN_IN_PHASE:-} ]]; then
    local -a codes
    out=$(mktemp)
    KESTROVAN_IN_PHASE=1 "$@" | tee "$out" && codes=("${PIPESTATUS[@]}") || codes=("${PIPESTATUS[@]}")
    status=${codes[0]}
    # Colour codes first out: some runners colour their lines even into a pipe.
    sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -a '^verdict: ' | sed "s|^verdict: |$name: |" \
      >>"$KESTROVAN_PHASE_TIMES.verdicts" || true
    rm -f "$out"
  else
    "$@" || status=$?
  fi
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  echo "== $name: $seconds s$( ((status == 0)) || echo " (failed, status $status)")"
  if [[ -n ${KESTROVAN_PHASE_TIMES:-} ]]; then
    printf '%8s s  %s%s\n' "$seconds" "$name" "$( ((status == 0)) || echo ' (failed)')" \
      >>"$KESTROVAN_PHASE_TIMES"
  fi
  return $status
}

# Appends the benchmarks' verdicts to the table, then those MISSED once more at its end. A target
# MISSED does not fail the run: the figures move with the machine's load.
report_verdicts() {
  local verdicts=$KESTROVAN_PHASE_TIMES.verdicts missed
  [[ -s $verdicts ]] || return 0
  {
    echo "benchmark targets:"
    sed 's/^/  /' "$verdicts"
    missed=$(grep -cE ') MISSED( |$)' "$verdicts" || true)
    if ((missed > 0)); then
      echo "targets MISSED ($missed, not a failure):"
      grep -E ') MISSED( |$)' "$verdicts" | sed 's/^/  /'
    else
      echo "every benchmark target met"
    fi
  } >>"$KESTROVAN_PHASE_TIMES"
}
