// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { snapIndex, snapSelectionToWords } from './wordSnap';

describe('snapIndex', () => {
  it.each([
    { name: 'start inside a word moves to its start', text: 'hello wonderful world', index: 9, toEnd: false, want: 6 },
    { name: 'end inside a word moves to its end', text: 'hello wonderful world', index: 9, toEnd: true, want: 15 },
    { name: 'at a word edge stays', text: 'hello world', index: 6, toEnd: false, want: 6 },
    { name: 'inside blanks stays', text: 'a   b', index: 2, toEnd: true, want: 2 },
    { name: 'inside punctuation stays', text: 'a --- b', index: 3, toEnd: true, want: 3 },
  ])('$name', ({ text, index, toEnd, want }) => {
    expect(snapIndex(text, index, toEnd)).toBe(want);
  });
});

describe('snapSelectionToWords', () => {
  const select = (from: [Node, number], to: [Node, number]) => {
    const selection = window.getSelection()!;
    selection.setBaseAndExtent(from[0], from[1], to[0], to[1]);
    return selection;
  };

  it('widens both ends across the text nodes of one element', () => {
    document.body.innerHTML = '<p id="p">The quick <b>bro</b>wn fox jumps</p>';
    const p = document.getElementById('p')!;
    const first = p.firstChild!; // "The quick "
    const last = p.lastChild!; // "wn fox jumps"
    const selection = select([first, 6], [last, 9]);
    snapSelectionToWords(selection);
    expect(selection.toString()).toBe('quick brown fox jumps');
  });

  it('keeps a backwards selection backwards', () => {
    document.body.innerHTML = '<p id="p">alpha beta gamma</p>';
    const text = document.getElementById('p')!.firstChild!;
    const selection = select([text, 13], [text, 8]);
    snapSelectionToWords(selection);
    expect(selection.toString()).toBe('beta gamma');
    expect(selection.focusOffset).toBe(6);
    expect(selection.anchorOffset).toBe(16);
  });

  it('leaves a selection of whole words alone', () => {
    document.body.innerHTML = '<p id="p">alpha beta gamma</p>';
    const text = document.getElementById('p')!.firstChild!;
    const selection = select([text, 6], [text, 10]);
    snapSelectionToWords(selection);
    expect(selection.toString()).toBe('beta');
  });

  it('does not join text of different blocks', () => {
    document.body.innerHTML = '<div><p id="a">first para</p><p id="b">second para</p></div>';
    const a = document.getElementById('a')!.firstChild!;
    const b = document.getElementById('b')!.firstChild!;
    const selection = select([a, 8], [b, 2]);
    snapSelectionToWords(selection);
    expect(selection.toString()).toBe('para' + 'second');
  });
});
