// The point a popover opens at for a box inside a section frame.

export interface Point {
  x: number;
  y: number;
}

/** The middle of the bottom edge of a box inside a frame, in window coordinates. */
export const frameBottomMiddle = (box: DOMRect, frame: { left: number; top: number }): Point => ({
  x: frame.left + box.left + box.width / 2,
  y: frame.top + box.bottom,
});
