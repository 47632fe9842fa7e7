import { describe, expect, it } from 'vitest';
import {
  defaultLayout,
  effectivePaneView,
  heldValue,
  isValidSplit,
  layoutKey,
  loadWorkspaceLayout,
  parseWorkspaceLayout,
  pickActiveDocument,
  splitFromPanels,
  toggleAsk,
  updateWorkspaceLayout,
  type LayoutStorage,
} from './layout';

function memoryStorage(initial: Record<string, string> = {}): LayoutStorage & { items: Record<string, string> } {
  const items = { ...initial };
  return { items, getItem: (k) => items[k] ?? null, setItem: (k, v) => void (items[k] = v) };
}

describe('isValidSplit', () => {
  it.each([
    [{ reader: 62, map: 38 }, true],
    [{ reader: 30, map: 70 }, true],
    [{ reader: 80, map: 20 }, true],
    [{ reader: 50.004, map: 49.999 }, true],
    [{ reader: 85, map: 15 }, false],
    [{ reader: 29.9, map: 70.1 }, false],
    [{ reader: 50, map: 49 }, false],
    [{ reader: 50, map: 50.02 }, false],
    [{ reader: Number.NaN, map: 50 }, false],
    [{ reader: Infinity, map: 50 }, false],
    [{ reader: '50', map: 50 }, false],
    [{ reader: 50 }, false],
    [null, false],
    [[50, 50], false],
  ])('%j is %s', (split, valid) => {
    expect(isValidSplit(split)).toBe(valid);
  });
});

describe('parseWorkspaceLayout', () => {
  const good = { activeDocumentId: 'd1', paneView: 'reader', studyPaneTab: 'excerpts', split: { reader: 55, map: 45 } };
  it.each([
    { name: 'missing', text: null, want: defaultLayout() },
    { name: 'not JSON', text: '{', want: defaultLayout() },
    { name: 'not an object', text: '"split"', want: defaultLayout() },
    { name: 'an array', text: '[]', want: defaultLayout() },
    { name: 'good', text: JSON.stringify(good), want: good },
    { name: 'split out of range', text: JSON.stringify({ ...good, split: { reader: 85, map: 15 } }), want: defaultLayout() },
    { name: 'split not adding up', text: JSON.stringify({ ...good, split: { reader: 50, map: 49 } }), want: defaultLayout() },
    { name: 'split missing', text: JSON.stringify({ ...good, split: undefined }), want: defaultLayout() },
    { name: 'unknown view', text: JSON.stringify({ ...good, paneView: 'grid' }), want: defaultLayout() },
    { name: 'unknown tab', text: JSON.stringify({ ...good, studyPaneTab: 'chat' }), want: { ...good, studyPaneTab: 'map' } },
    { name: 'empty document id', text: JSON.stringify({ ...good, activeDocumentId: '' }), want: { ...good, activeDocumentId: null } },
    { name: 'numeric document id', text: JSON.stringify({ ...good, activeDocumentId: 7 }), want: { ...good, activeDocumentId: null } },
  ])('$name', ({ text, want }) => {
    expect(parseWorkspaceLayout(text)).toEqual(want);
  });

  it('hands out a fresh default each time', () => {
    const first = parseWorkspaceLayout(null);
    first.split.reader = 70;
    expect(parseWorkspaceLayout(null).split).toEqual({ reader: 62, map: 38 });
  });
});

describe('stored layout', () => {
  it('replaces one field and keeps the others, per notebook, with keys in order', () => {
    const storage = memoryStorage();
    updateWorkspaceLayout(storage, 'n1', { paneView: 'map' });
    updateWorkspaceLayout(storage, 'n1', { split: { reader: 50, map: 50 } });
    updateWorkspaceLayout(storage, 'n2', { studyPaneTab: 'ask' });
    expect(storage.items[layoutKey('n1')]).toBe(
      '{"activeDocumentId":null,"paneView":"map","studyPaneTab":"map","split":{"reader":50,"map":50}}',
    );
    expect(loadWorkspaceLayout(storage, 'n2')).toEqual({ ...defaultLayout(), studyPaneTab: 'ask' });
  });

  it('reads the default and ignores writes when storage throws', () => {
    const broken: LayoutStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(loadWorkspaceLayout(broken, 'n1')).toEqual(defaultLayout());
    expect(() => updateWorkspaceLayout(broken, 'n1', { paneView: 'map' })).not.toThrow();
  });
});

describe('splitFromPanels', () => {
  it.each([
    [{ reader: 60, map: 40 }, { reader: 60, map: 40 }],
    [{ reader: 90, map: 10 }, null],
    [{ reader: 25, map: 75 }, null],
    [{ map: 40 }, null],
  ])('%j gives %j', (panels, split) => {
    expect(splitFromPanels(panels)).toEqual(split);
  });
});

describe('views', () => {
  it.each([
    ['split', true, 'split'],
    ['reader', true, 'reader'],
    ['map', true, 'map'],
    ['split', false, 'map'],
    ['reader', false, 'map'],
  ] as const)('chosen %s with document %s shows %s', (chosen, has, shown) => {
    expect(effectivePaneView(chosen, has)).toBe(shown);
  });

  it.each([
    { chosen: 'split', effective: 'split', tab: 'map', want: { view: 'split', tab: 'ask' } },
    { chosen: 'split', effective: 'split', tab: 'ask', want: { view: 'split', tab: 'map' } },
    { chosen: 'map', effective: 'map', tab: 'excerpts', want: { view: 'map', tab: 'ask' } },
    { chosen: 'reader', effective: 'reader', tab: 'ask', want: { view: 'split', tab: 'ask' } },
    { chosen: 'reader', effective: 'reader', tab: 'map', want: { view: 'split', tab: 'ask' } },
    // No document: the stored reader view shows the map, where the assistant is visible.
    { chosen: 'reader', effective: 'map', tab: 'ask', want: { view: 'reader', tab: 'map' } },
  ] as const)('Ask toggle from $chosen/$effective on $tab', ({ chosen, effective, tab, want }) => {
    expect(toggleAsk(chosen, effective, tab)).toEqual(want);
  });
});

describe('pickActiveDocument', () => {
  const attached = [{ id: 'a' }, { id: 'b' }];
  it.each([
    ['b', attached, 'b'],
    ['gone', attached, 'a'],
    [null, attached, 'a'],
    ['', attached, 'a'],
    ['a', [], null],
    [undefined, [], null],
  ] as const)('prefers %s among %j: %s', (preferred, docs, want) => {
    expect(pickActiveDocument(preferred, docs)).toBe(want);
  });
});

describe('heldValue', () => {
  it.each([
    { held: null, id: 'n1', want: 'stored' },
    { held: { notebookId: 'n1', value: 'chosen' }, id: 'n1', want: 'chosen' },
    { held: { notebookId: 'n1', value: 'chosen' }, id: 'n2', want: 'stored' },
  ])('$held in $id', ({ held, id, want }) => {
    expect(heldValue(held, id, 'stored')).toBe(want);
  });
});
