// A gate on a drawing's steps: while it is shut, the step asked for waits and runs when it opens.
// pdf.js asks before each slice of a page's painting (RenderTask.onContinue), so a shut gate pauses
// the painting between slices without losing what was painted so far.

export interface StepGate {
  /** Runs `step` now when open, or keeps it (only the last one asked) until the gate opens. */
  pass: (step: () => void) => void;
  /** Opens or shuts the gate; opening runs the step kept. */
  setOpen: (open: boolean) => void;
}

export function stepGate(open: boolean): StepGate {
  let kept: (() => void) | null = null;
  return {
    pass: (step) => {
      if (open) step();
      else kept = step;
    },
    setOpen: (value) => {
      open = value;
      if (!open || !kept) return;
      const step = kept;
      kept = null;
      step();
    },
  };
}
