// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { frameBottomMiddle } from './selection';

describe('frameBottomMiddle', () => {
  it('moves the box by the frame position', () => {
    expect(frameBottomMiddle(new DOMRect(10, 20, 100, 30), { left: 300, top: 40 })).toEqual({ x: 360, y: 90 });
  });
});
