// Jumps from a card or a citation to its passage: in the active reader, after switching documents, or
// with a notice when the source left the shelf or the library. The `card` parameter of the address
// opens that card's source once the cards are loaded.
import { getRouteApi } from '@tanstack/react-router';
import { useEffect, useRef } from 'react';
import { toast } from '../../kit/components/Notices';
import type { Card, Document } from '../../shell/bridge/types';
import { quotedTitle } from '../model/workspace';
import type { ReaderJumps } from './useReaderJumps';

const route = getRouteApi('/notebook/$notebookId');

export interface SourceJumpsInput {
  attached: Document[];
  library: Document[] | undefined;
  cards: Card[] | undefined;
  activeDocumentId: string | null;
  jumps: ReaderJumps;
  select: (id: string | null) => void;
  chooseDocument: (id: string) => void;
  attachThen: (doc: Pick<Document, 'id'>, failure: string, then?: () => void) => void;
}

export function useSourceJumps({ attached, library, cards, activeDocumentId, jumps, select, chooseDocument, attachThen }: SourceJumpsInput) {
  const search = route.useSearch();
  const navigate = route.useNavigate();

  const openCardSource = (card: Card) => {
    select(card.id);
    const docId = card.documentId;
    if (docId === null || docId === activeDocumentId) return jumps.request(activeDocumentId ?? '', { kind: 'card', card }, false);
    if (attached.some((d) => d.id === docId)) {
      chooseDocument(docId);
      return jumps.request(docId, { kind: 'card', card }, true);
    }
    const inLibrary = library?.find((d) => d.id === docId);
    if (inLibrary) {
      toast.info(`${quotedTitle(inLibrary.title)} is not on this notebook’s shelf`, {
        description: 'Add it back to jump to the passage again.',
        action: {
          label: 'Add it back',
          onClick: () =>
            attachThen(inLibrary, 'Could not add the source: ', () => jumps.request(docId, { kind: 'card', card }, true)),
        },
      });
      return;
    }
    toast.info('This excerpt’s source is no longer in your library', {
      description: 'The excerpt stays, but its passage cannot be opened.',
    });
  };

  const jumpToCitation = ({ documentId, pageStart }: { documentId: string; pageStart: number }) => {
    if (documentId === activeDocumentId) return jumps.request(documentId, { kind: 'page', page: pageStart }, false);
    if (!attached.some((d) => d.id === documentId)) {
      toast.info('That passage’s source is no longer on this notebook’s shelf');
      return;
    }
    chooseDocument(documentId);
    jumps.request(documentId, { kind: 'page', page: pageStart }, true);
  };

  const handledCard = useRef<string | null>(null);
  const cardTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const openSource = useRef(openCardSource);
  openSource.current = openCardSource;
  useEffect(() => {
    const id = search.card;
    if (id === undefined || id === handledCard.current || !cards) return;
    const card = cards.find((c) => c.id === id);
    if (!card) return;
    handledCard.current = id;
    // The address change below reruns this effect; the timer outlives it and only unmounting stops it.
    cardTimer.current = setTimeout(() => openSource.current(card), 500);
    void navigate({ search: { from: search.from }, replace: true });
  }, [search.card, search.from, cards, navigate]);
  useEffect(() => () => clearTimeout(cardTimer.current), []);

  return { openCardSource, jumpToCitation };
}
