// Selections inside a section: snapped to whole words, and the point the popover opens at.

const WORD = /[\p{L}\p{N}\p{M}'’_-]/u;

/** Widens the range so that it starts and ends on word boundaries within its text nodes. */
export function snapRangeToWords(range: Range): void {
  const { startContainer, endContainer } = range;
  if (startContainer.nodeType === Node.TEXT_NODE) {
    const data = (startContainer as Text).data;
    let start = range.startOffset;
    while (start > 0 && WORD.test(data[start - 1]!) && WORD.test(data[start] ?? ' ')) start--;
    range.setStart(startContainer, start);
  }
  if (endContainer.nodeType === Node.TEXT_NODE) {
    const data = (endContainer as Text).data;
    let end = range.endOffset;
    while (end < data.length && WORD.test(data[end]!) && end > 0 && WORD.test(data[end - 1]!)) end++;
    range.setEnd(endContainer, end);
  }
}

export interface Point {
  x: number;
  y: number;
}

/** The middle of the bottom edge of a box inside a frame, in window coordinates. */
export const frameBottomMiddle = (box: DOMRect, frame: { left: number; top: number }): Point => ({
  x: frame.left + box.left + box.width / 2,
  y: frame.top + box.bottom,
});
