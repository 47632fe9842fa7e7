import { describe, expect, it } from 'vitest';
import { conversationDayLabel } from './dayLabel';

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();

describe('conversationDayLabel', () => {
  const now = at(2026, 3, 10, 0.5);
  it.each([
    { name: 'earlier today', time: at(2026, 3, 10, 0), want: 'Today' },
    { name: 'late yesterday, minutes ago', time: at(2026, 3, 9, 23.9), want: 'Yesterday' },
    { name: 'a later time counts as today', time: at(2026, 3, 11), want: 'Today' },
    { name: 'this year', time: at(2026, 1, 5), want: '5 Jan' },
    { name: 'an earlier year shows it', time: at(2024, 12, 31), want: '31 Dec 2024' },
  ])('$name', ({ time, want }) => {
    expect(conversationDayLabel(time, now, 'en-GB')).toBe(want);
  });

  it('counts days across a daylight-saving change by local midnights', () => {
    // 29 March 2026 is 23 hours long in much of Europe; whole days still round to 2.
    expect(conversationDayLabel(at(2026, 3, 28, 12), at(2026, 3, 30, 12), 'en-GB')).toBe('28 Mar');
  });
});
