import { describe, expect, it } from 'vitest';
import type { SourceIndex } from '../../shell/bridge/types';
import {
  chosenEmbeddingModel,
  indexSummary,
  sourceIndexLabel,
  sourceIndexState,
  sourcesNeedingVectors,
  storedEmbeddingModels,
} from './sourceState';

const src = (over: Partial<SourceIndex>): SourceIndex => ({
  documentId: 'd',
  title: 'T',
  contentIndexedAt: 1,
  chunks: 40,
  embedded: 0,
  models: [],
  ...over,
});

describe('sourceIndexState and its label', () => {
  it.each([
    {
      name: 'never read, even with passages left',
      source: src({ contentIndexedAt: null, chunks: 5 }),
      model: 'm',
      want: { text: 'Not indexed', detail: 'Open it once to read its text', canIndex: false },
    },
    {
      name: 'read without any passage, whatever the model',
      source: src({ chunks: 0 }),
      model: 'm',
      want: { text: 'No text layer', detail: 'A scan without OCR — there is nothing to ask about', canIndex: false },
    },
    {
      name: 'no chosen model',
      source: src({ embedded: 40 }),
      model: '',
      want: {
        text: '40 passages · found by word only',
        detail: 'Choose an embedding model in Settings to search by meaning',
        canIndex: false,
      },
    },
    {
      name: 'embedded only with other models',
      source: src({ models: ['old-b', 'm', 'old-a'] }),
      model: 'm',
      want: {
        text: '40 passages · no vectors',
        detail: 'Already embedded with old-b, old-a — switching back to one of those needs no re-indexing',
        canIndex: true,
      },
    },
    { name: 'no vectors at all', source: src({}), model: 'm', want: { text: '40 passages · no vectors', detail: null, canIndex: true } },
    {
      name: '10 of 40 embedded',
      source: src({ embedded: 10, models: ['m'] }),
      model: 'm',
      want: { text: '40 passages · 10 embedded', detail: null, canIndex: true },
    },
    { name: 'all embedded', source: src({ embedded: 40, models: ['m'] }), model: 'm', want: { text: '40 passages · m', detail: null, canIndex: false } },
  ])('$name', ({ source, model, want }) => {
    expect(sourceIndexLabel(sourceIndexState(source, model))).toEqual(want);
  });
});

describe('chosenEmbeddingModel', () => {
  it.each([
    { name: 'enabled, trimmed', settings: { enabled: true, embeddingModel: '  bge-m3 ' }, want: 'bge-m3' },
    { name: 'switched off counts as none', settings: { enabled: false, embeddingModel: 'bge-m3' }, want: '' },
    { name: 'blank', settings: { enabled: true, embeddingModel: '   ' }, want: '' },
    { name: 'settings not loaded', settings: undefined, want: '' },
  ])('$name', ({ settings, want }) => {
    expect(chosenEmbeddingModel(settings)).toBe(want);
  });
});

describe('lists of sources', () => {
  const sources = [
    src({ documentId: 'a', models: ['zeta', 'm'], embedded: 40 }),
    src({ documentId: 'b', models: ['Alpha', 'zeta'] }),
    src({ documentId: 'c', embedded: 3, models: ['m'] }),
    src({ documentId: 'd', contentIndexedAt: null, chunks: 0 }),
    src({ documentId: 'e', chunks: 0 }),
  ];

  it('stored models are distinct, without the chosen one, in plain string order', () => {
    expect(storedEmbeddingModels(sources, 'm')).toEqual(['Alpha', 'zeta']);
  });

  it('sources needing vectors are the unembedded and partly embedded ones', () => {
    expect(sourcesNeedingVectors(sources, 'm').map((s) => s.documentId)).toEqual(['b', 'c']);
    expect(sourcesNeedingVectors(sources, '')).toEqual([]);
  });

  it.each([
    { model: 'm', want: '5 sources · 120 passages · 43 embedded with m · 1 not read yet' },
    { model: '', want: '5 sources · 120 passages · found by word only · 1 not read yet' },
  ])('summary line with model "$model"', ({ model, want }) => {
    expect(indexSummary(sources, model)).toBe(want);
  });

  it('the summary uses the plural word for one source and leaves out the unread part when none', () => {
    expect(indexSummary([src({ embedded: 2 })], 'm')).toBe('1 sources · 40 passages · 2 embedded with m');
  });
});
