import type { SceneInput } from '../notebook/map/model/scene';
import type { Card } from '../shell/bridge/types';

const noop = () => {};

/** Scene inputs over `cards` with nothing selected, filtered or edited. */
export function sceneInput(cards: Card[], extra: Partial<SceneInput> = {}): SceneInput {
  return {
    cards,
    allCards: cards,
    focusedCardId: null,
    links: [],
    selectedId: null,
    density: 'standard',
    tagNames: new Map(),
    sourceTitles: new Map(),
    tagFilter: null,
    editingId: null,
    imagesDir: null,
    callbacks: { onToggleCollapse: noop, onPeek: noop, onCommitEdit: noop, onResize: noop, onFitToContent: noop },
    ...extra,
  };
}
