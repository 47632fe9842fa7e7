// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { animateExcerptFlight } from './flight';

const rect = { left: 600, top: 80, width: 400 };

function motion(reduced: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce'), media: query }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('excerpt flight', () => {
  it('adds nothing when the user prefers reduced motion', () => {
    motion(true);
    const animate = vi.fn();
    HTMLElement.prototype.animate = animate;
    expect(animateExcerptFlight({ x: 10, y: 20 }, rect, 'green')).toBeNull();
    expect(document.body.children).toHaveLength(0);
    expect(animate).not.toHaveBeenCalled();
  });

  it.each([
    ['green', 'var(--marker-green)'],
    ['red);background:url(x)', 'var(--marker-yellow)'],
  ])('flies a %s dot to the top of the map and removes it when done', (color, fill) => {
    motion(false);
    const animation = { onfinish: null as null | (() => void), oncancel: null as null | (() => void) };
    const animate = vi.fn(() => animation);
    HTMLElement.prototype.animate = animate as unknown as HTMLElement['animate'];
    const dot = animateExcerptFlight({ x: 100, y: 200 }, rect, color)!;
    expect(dot.style.background).toBe(fill);
    expect(dot.style.left).toBe('92px');
    expect(dot.style.pointerEvents).toBe('none');
    const [frames, options] = animate.mock.calls[0] as unknown as [Keyframe[], KeyframeAnimationOptions];
    expect(frames[1]).toMatchObject({ transform: 'translate(700px, -64px) scale(0.35)', opacity: 0 });
    expect(options).toMatchObject({ duration: 260, easing: 'cubic-bezier(0.2, 0, 0, 1)' });
    expect(document.body.contains(dot)).toBe(true);
    animation.onfinish!();
    expect(document.body.contains(dot)).toBe(false);
  });
});
