import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { type Density } from './layout';
import { CommitGuard, cardNodeContent, commitModeForKey } from './nodeContent';
import { frameIsLarger } from './scene';

const excerpt = 'a long passage of the book';
const parts = (
  fields: Parameters<typeof makeCard>[0],
  density: Density,
  { image = false, source = false }: { image?: boolean; source?: boolean } = {},
) => {
  const card = makeCard({ ...fields, excerptImage: image ? 'a.png' : null });
  const content = cardNodeContent(card, density, { imagesDir: '/data/images', sourceTitle: source ? 'Book' : null, tagCount: 0 });
  return content.blocks.map((b) => `${b.kind}:${b.lines}${b.muted ? ':muted' : ''}`);
};

describe('card node text blocks', () => {
  const cases = [
    { name: 'study excerpt alone: 6 lines', fields: { excerptText: excerpt }, density: 'study', opts: {}, want: ['excerpt:6'] },
    { name: 'study excerpt with an image: 4', fields: { excerptText: excerpt }, density: 'study', opts: { image: true }, want: ['excerpt:4'] },
    {
      name: 'study, title above and image: 2',
      fields: { displayTitle: 'T', excerptText: excerpt },
      density: 'study',
      opts: { image: true },
      want: ['heading:2', 'excerpt:2:muted'],
    },
    {
      name: 'study, title, image and source line: 1',
      fields: { displayTitle: 'T', excerptText: excerpt },
      density: 'study',
      opts: { image: true, source: true },
      want: ['heading:2', 'excerpt:1:muted'],
    },
    { name: 'standard excerpt alone: 4', fields: { excerptText: excerpt }, density: 'standard', opts: {}, want: ['excerpt:4'] },
    { name: 'standard excerpt with source: 3', fields: { excerptText: excerpt }, density: 'standard', opts: { source: true }, want: ['excerpt:3'] },
    {
      name: 'standard title, note and excerpt',
      fields: { displayTitle: 'T', noteMd: '*n*', excerptText: excerpt },
      density: 'standard',
      opts: {},
      want: ['heading:2', 'note:2:muted', 'excerpt:2:muted'],
    },
    {
      name: 'standard note in the title place with an image',
      fields: { noteMd: 'n', excerptText: excerpt },
      density: 'standard',
      opts: { image: true },
      want: ['heading:2', 'excerpt:1:muted'],
    },
    { name: 'study note as heading with image and source: 2', fields: { noteMd: 'n' }, density: 'study', opts: { image: true, source: true }, want: ['heading:2'] },
    { name: 'study note as heading alone: 4', fields: { noteMd: 'n' }, density: 'study', opts: {}, want: ['heading:4'] },
    {
      name: 'compact title hides note and excerpt',
      fields: { displayTitle: 'T', noteMd: 'n', excerptText: excerpt },
      density: 'compact',
      opts: { image: true, source: true },
      want: ['heading:2'],
    },
    { name: 'compact excerpt alone: 2', fields: { excerptText: excerpt }, density: 'compact', opts: {}, want: ['excerpt:2'] },
    { name: 'image only: no untitled text', fields: {}, density: 'standard', opts: { image: true }, want: [] },
    { name: 'compact image only: untitled (no image in compact)', fields: {}, density: 'compact', opts: { image: true }, want: ['untitled:0'] },
    { name: 'blank texts: untitled', fields: { displayTitle: '  ', noteMd: ' ', excerptText: ' ' }, density: 'study', opts: {}, want: ['untitled:0'] },
  ] as const;
  it.each(cases)('$name', ({ fields, density, opts, want }) => {
    expect(parts({ id: 'c', ...fields }, density, opts)).toEqual(want);
  });
});

describe('title field commits', () => {
  it.each([
    { key: 'Enter', shift: false, want: 'sibling' },
    { key: 'Enter', shift: true, want: null },
    { key: 'Tab', shift: false, want: 'child' },
    { key: 'Tab', shift: true, want: 'outdent' },
    { key: 'Escape', shift: false, want: 'none' },
    { key: 'a', shift: false, want: null },
  ])('$key shift=$shift', ({ key, shift, want }) => {
    expect(commitModeForKey(key, shift)).toBe(want);
  });

  it('a plain commit after Enter is dropped; a reset edit admits it again', () => {
    const guard = new CommitGuard();
    expect(guard.admit('sibling')).toBe(true);
    expect(guard.admit('none')).toBe(false);
    expect(guard.admit('child')).toBe(true);
    guard.reset();
    expect(guard.admit('none')).toBe(true);
    expect(guard.admit('none')).toBe(false);
  });
});

describe('frameIsLarger', () => {
  const min = { minWidth: 284, minHeight: 318 };
  it.each([
    { size: { width: 308, height: 318 }, want: false },
    { size: { width: 309, height: 318 }, want: true },
    { size: { width: 284, height: 342 }, want: false },
    { size: { width: 284, height: 343 }, want: true },
  ])('$size.width × $size.height', ({ size, want }) => {
    expect(frameIsLarger(size, min)).toBe(want);
  });
});
