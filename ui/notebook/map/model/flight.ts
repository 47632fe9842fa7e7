import { isMarkerColor, markerColorVars } from '../../../kit/model/markers';
import type { Point } from './layout';

export interface FlightRect {
  left: number;
  top: number;
  width: number;
}

const dotSize = 16;

/**
 * Flies a small marker dot from `from` towards the top of the map pane's rectangle, then removes it.
 * Nothing runs when the user prefers reduced motion. Answers the dot, or null when none was added.
 */
export function animateExcerptFlight(from: Point, to: FlightRect, color: string, doc: Document = document): HTMLElement | null {
  const view = doc.defaultView;
  if (!view || view.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return null;
  const target = { x: to.left + to.width / 2, y: to.top + 56 };
  const dot = doc.createElement('div');
  dot.className = 'excerpt-flight';
  Object.assign(dot.style, {
    position: 'fixed',
    left: `${from.x - dotSize / 2}px`,
    top: `${from.y - dotSize / 2}px`,
    width: `${dotSize}px`,
    height: `${dotSize}px`,
    borderRadius: '9999px',
    background: markerColorVars[isMarkerColor(color) ? color : 'yellow'],
    zIndex: '60',
    pointerEvents: 'none',
    boxShadow: '0 2px 8px rgb(0 0 0 / 0.18)',
  });
  doc.body.appendChild(dot);
  if (typeof dot.animate !== 'function') {
    dot.remove();
    return null;
  }
  const dx = target.x - from.x;
  const dy = target.y - from.y;
  const animation = dot.animate(
    [
      { transform: 'translate(0, 0) scale(1)', opacity: 0.95 },
      { transform: `translate(${dx}px, ${dy}px) scale(0.35)`, opacity: 0 },
    ],
    { duration: 260, easing: 'cubic-bezier(0.2, 0, 0, 1)' },
  );
  const remove = () => dot.remove();
  animation.onfinish = remove;
  animation.oncancel = remove;
  return dot;
}
