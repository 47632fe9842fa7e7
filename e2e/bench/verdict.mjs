// How every benchmark states its targets, in the form the test command collects into its phase table
// (scripts/phase_times.sh), the same as the core benchmarks print:
//   verdict: <row>: <figure> (goal <goal>) met|MISSED
// A figure that is a ratio to its yardstick reads "1.23x", its goal "1.5x".

/** Prints one target's line. */
export function verdict(row, figure, goal, met) {
  console.log(`verdict: ${row}: ${figure} (goal ${goal}) ${met ? 'met' : 'MISSED'}`);
}

/** A ratio beside its goal: met when it is at most the goal. */
export function ratioVerdict(row, ratio, goal) {
  verdict(row, `${ratio.toFixed(2)}x`, `${goal}x`, ratio <= goal);
}

/** "min-max" of the values, to `digits` decimals. */
export function range(values, digits = 0) {
  return `${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)}`;
}
