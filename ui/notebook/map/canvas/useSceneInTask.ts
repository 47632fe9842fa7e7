// The map's scene, built from its input in a task of its own rather than in the render that draws it.
import { startTransition, useLayoutEffect, useRef, useState } from 'react';
import { memoizedSceneBuilder, type Scene, type SceneBuilder, type SceneInput } from '../model/scene';

/** A scene builder, marking each build it makes (read by the map benchmark beside the first paint). */
export function measuredSceneBuilder(): SceneBuilder {
  const build = memoizedSceneBuilder();
  const measured = (input: SceneInput) => {
    const held = build.held(input);
    if (held !== null) return held;
    const start = performance.now();
    const scene = build(input);
    performance.measure('map-scene', { start, end: performance.now() });
    return scene;
  };
  return Object.assign(measured, { held: build.held });
}

/**
 * The scene of `input`, built in a task of its own: while a build is due the scene drawn before is
 * answered (none at first), and the scene built is drawn in a render React may split, so neither the
 * first open nor a change of the cards (a drop, an edit) builds and draws the whole map in one task.
 */
export function useSceneInTask(builder: SceneBuilder, input: SceneInput, none: Scene): Scene {
  const held = builder.held(input);
  const shown = useRef(none);
  if (held !== null) shown.current = held;
  const latest = useRef(input);
  latest.current = input;
  const [builds, setBuilds] = useState(0);
  const due = held === null;
  // The build's task is asked for as the render that needs it is committed, not once React gets to
  // its effects, which it may put off behind the frames and renders that follow a mount.
  useLayoutEffect(() => {
    if (!due) return;
    const timer = setTimeout(() => {
      builder(latest.current);
      startTransition(() => setBuilds((n) => n + 1));
    });
    return () => clearTimeout(timer);
  }, [due, builds, builder]);
  return shown.current;
}
