import type { LlmSettingsView, SourceIndex } from '../../shell/bridge/types';

export type SourceIndexState =
  | { kind: 'unread' }
  | { kind: 'noText' }
  | { kind: 'keywordOnly'; chunks: number }
  | { kind: 'ready'; chunks: number; model: string }
  | { kind: 'unembedded'; chunks: number; otherModels: string[] }
  | { kind: 'embedding'; chunks: number; embedded: number };

/** The model the core counts vectors for: none while the assistant is switched off. */
export function chosenEmbeddingModel(settings: Pick<LlmSettingsView, 'enabled' | 'embeddingModel'> | undefined): string {
  return settings?.enabled ? settings.embeddingModel.trim() : '';
}

export function sourceIndexState(source: SourceIndex, model: string): SourceIndexState {
  if (source.contentIndexedAt === null) return { kind: 'unread' };
  if (source.chunks === 0) return { kind: 'noText' };
  if (model === '') return { kind: 'keywordOnly', chunks: source.chunks };
  if (source.embedded >= source.chunks) return { kind: 'ready', chunks: source.chunks, model };
  if (source.embedded === 0) {
    return { kind: 'unembedded', chunks: source.chunks, otherModels: source.models.filter((m) => m !== model) };
  }
  return { kind: 'embedding', chunks: source.chunks, embedded: source.embedded };
}

export interface SourceIndexLabel {
  text: string;
  detail: string | null;
  /** Whether the state offers embedding the source. */
  canIndex: boolean;
}

export function sourceIndexLabel(state: SourceIndexState): SourceIndexLabel {
  switch (state.kind) {
    case 'unread':
      return { text: 'Not indexed', detail: 'Open it once to read its text', canIndex: false };
    case 'noText':
      return { text: 'No text layer', detail: 'A scan without OCR — there is nothing to ask about', canIndex: false };
    case 'keywordOnly':
      return {
        text: `${state.chunks} passages · found by word only`,
        detail: 'Choose an embedding model in Settings to search by meaning',
        canIndex: false,
      };
    case 'unembedded':
      return {
        text: `${state.chunks} passages · no vectors`,
        detail:
          state.otherModels.length > 0
            ? `Already embedded with ${state.otherModels.join(', ')} — switching back to one of those needs no re-indexing`
            : null,
        canIndex: true,
      };
    case 'embedding':
      return { text: `${state.chunks} passages · ${state.embedded} embedded`, detail: null, canIndex: true };
    case 'ready':
      return { text: `${state.chunks} passages · ${state.model}`, detail: null, canIndex: false };
  }
}

/** Models other than the chosen one that hold vectors of any source, sorted. */
export function storedEmbeddingModels(sources: readonly SourceIndex[], model: string): string[] {
  const models = new Set(sources.flatMap((s) => s.models).filter((m) => m !== model));
  return [...models].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function sourcesNeedingVectors(sources: readonly SourceIndex[], model: string): SourceIndex[] {
  if (model === '') return [];
  return sources.filter((s) => {
    const kind = sourceIndexState(s, model).kind;
    return kind === 'unembedded' || kind === 'embedding';
  });
}

/** The Settings row's summary line over all sources. */
export function indexSummary(sources: readonly SourceIndex[], model: string): string {
  const chunks = sources.reduce((n, s) => n + s.chunks, 0);
  let line = `${sources.length} sources · ${chunks} passages`;
  if (model === '') line += ' · found by word only';
  else line += ` · ${sources.reduce((n, s) => n + s.embedded, 0)} embedded with ${model}`;
  const unread = sources.filter((s) => s.contentIndexedAt === null).length;
  if (unread > 0) line += ` · ${unread} not read yet`;
  return line;
}
