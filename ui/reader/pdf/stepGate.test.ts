import { describe, expect, it } from 'vitest';
import { stepGate } from './stepGate';

describe('stepGate', () => {
  it('runs steps at once while open', () => {
    const ran: string[] = [];
    const gate = stepGate(true);
    gate.pass(() => ran.push('a'));
    gate.pass(() => ran.push('b'));
    expect(ran).toEqual(['a', 'b']);
  });

  it('keeps the step asked while shut and runs it once on opening', () => {
    const ran: string[] = [];
    const gate = stepGate(false);
    gate.pass(() => ran.push('a'));
    expect(ran).toEqual([]);
    gate.setOpen(true);
    gate.setOpen(true);
    expect(ran).toEqual(['a']);
  });

  it('shut again, holds the next step', () => {
    const ran: string[] = [];
    const gate = stepGate(true);
    gate.pass(() => ran.push('a'));
    gate.setOpen(false);
    gate.pass(() => ran.push('b'));
    gate.setOpen(false);
    expect(ran).toEqual(['a']);
    gate.setOpen(true);
    expect(ran).toEqual(['a', 'b']);
  });
});
