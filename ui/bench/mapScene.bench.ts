// @vitest-environment node
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { buildScene } from '../notebook/map/model/scene';
import { sceneInput } from '../testSupport/mapScene';
import { mapNotebook } from './mapCards';

// KESTROVAN_BENCH_SHORT=1 gives the few-second run of the test command.
const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const options = short ? { time: 1000, warmupTime: 400, warmupIterations: 20 } : { time: 5000, warmupTime: 1000, warmupIterations: 50 };

const notebook = mapNotebook();
const input = sceneInput(notebook.cards, {
  links: notebook.links,
  tagNames: notebook.tagNames,
  sourceTitles: notebook.sourceTitles,
  tagFilter: 'law',
  selectedId: notebook.cards[300]!.id,
});

/** The floor: one visit of every card through its parent's children list. */
function plainWalk(): number {
  const children = new Map<string | null, string[]>();
  for (const c of notebook.cards) {
    let list = children.get(c.parentCardId);
    if (!list) children.set(c.parentCardId, (list = []));
    list.push(c.id);
  }
  let visited = 0;
  const stack = [...(children.get(null) ?? [])];
  while (stack.length > 0) {
    const id = stack.pop()!;
    visited += 1;
    for (const child of children.get(id) ?? []) stack.push(child);
  }
  return visited;
}

/** Each run's duration in ms; the median keeps a loaded machine's stalls out of the figure. */
const samples: Record<'floor' | 'scene', number[]> = { floor: [], scene: [] };
function timed(into: number[], run: () => void) {
  const start = performance.now();
  run();
  into.push(performance.now() - start);
}
const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

describe('map scene of 2,000 cards (target: layout + scene under 16 ms)', () => {
  bench('plain walk over the cards (floor)', () => {
    timed(samples.floor, () => {
      if (plainWalk() !== notebook.cards.length) throw new Error('walk missed cards');
    });
  }, { ...options, setup: (_task, mode) => void (mode === 'run' && (samples.floor = [])) });

  bench('layout + scene', () => {
    timed(samples.scene, () => {
      if (buildScene(input).nodes.length === 0) throw new Error('empty scene');
    });
  }, {
    ...options,
    setup: (_task, mode) => void (mode === 'run' && (samples.scene = [])),
    teardown: (_task, mode) => void (mode === 'run' && report()),
  });
});

/** Both medians from the same run, written beside the other benchmark results. */
function report() {
    const floor = median(samples.floor);
    const scene = median(samples.scene);
    const result = {
      cards: notebook.cards.length,
      floorMedianMs: floor,
      sceneMedianMs: scene,
      ratio: scene / floor,
      targetMs: 16,
      met: scene < 16,
    };
    console.log(
      `map scene: layout + scene median ${scene.toFixed(2)} ms, plain walk ${floor.toFixed(3)} ms ` +
        `(${result.ratio.toFixed(0)}x the floor); target < 16 ms ${result.met ? 'met' : 'MISSED'}`,
    );
    // The form the test command collects (scripts/phase_times.sh).
    console.log(`verdict: map scene build: ${scene.toFixed(2)} ms (goal < 16 ms) ${result.met ? 'met' : 'MISSED'}`);
    const dir = process.env.KESTROVAN_ARTIFACTS;
    if (dir) {
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'map_scene_bench.json'), JSON.stringify(result, null, 2));
    }
}
