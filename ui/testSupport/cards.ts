import type { Card } from '../shell/bridge/types';

/** A card with neutral defaults: a root, no position, no text. */
export function makeCard(fields: Partial<Card> & { id: string }): Card {
  return {
    notebookId: 'nb',
    documentId: null,
    anchor: null,
    excerptText: null,
    excerptImage: null,
    noteMd: null,
    displayTitle: null,
    color: 'yellow',
    parentCardId: null,
    sortOrder: 0,
    collapsed: false,
    createdAt: 0,
    modifiedAt: 0,
    posX: null,
    posY: null,
    isGroup: false,
    frameW: null,
    frameH: null,
    inInbox: false,
    ...fields,
  };
}
