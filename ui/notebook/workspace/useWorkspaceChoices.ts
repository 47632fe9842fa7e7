// What the workspace shows: the active document, the pane view, the study tab, the tag filter and the
// selected card. Each choice is held with the notebook it was made in, so another notebook starts from
// its own stored layout; the document, view and tab are stored per notebook.
import { getRouteApi } from '@tanstack/react-router';
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Card, CardTag, Document } from '../../shell/bridge/types';
import { effectivePaneView, type Held, heldValue, type PaneView, pickActiveDocument, type StudyTab } from '../model/layout';
import { liveTagFilter } from '../model/workspace';
import { readLayout, storeLayout } from './layoutStore';

const route = getRouteApi('/notebook/$notebookId');

export function useWorkspaceChoices(
  notebookId: string,
  attached: Document[],
  tags: CardTag[] | undefined,
  cards: { data: Card[] | undefined; isFetching: boolean },
) {
  const search = route.useSearch();
  const navigate = route.useNavigate();
  const stored = useMemo(() => readLayout(notebookId), [notebookId]);
  const [docChoice, setDocChoice] = useState<Held<string | null> | null>(null);
  const [viewChoice, setViewChoice] = useState<Held<PaneView> | null>(null);
  const [tabChoice, setTabChoice] = useState<Held<StudyTab> | null>(null);
  const [tagChoice, setTagChoice] = useState<Held<string | null> | null>(null);
  const [selection, setSelection] = useState<Held<string | null> | null>(null);

  const preferred = heldValue(docChoice, notebookId, search.doc ?? stored.activeDocumentId);
  const activeDocumentId = pickActiveDocument(preferred, attached);
  const activeDocument = attached.find((d) => d.id === activeDocumentId) ?? null;
  const chosenView = heldValue(viewChoice, notebookId, search.view ?? stored.paneView);
  const effective = effectivePaneView(chosenView, activeDocument !== null);
  const tab = heldValue(tabChoice, notebookId, stored.studyPaneTab);
  const chosenTag = heldValue(tagChoice, notebookId, null);
  const tagFilter = liveTagFilter(chosenTag, tags);
  const selectedCardId = heldValue(selection, notebookId, null);

  // Stable: the readers take it in their effects.
  const select = useCallback((id: string | null) => setSelection({ notebookId, value: id }), [notebookId]);
  const chooseDocument = (id: string | null) => {
    setDocChoice({ notebookId, value: id });
    storeLayout(notebookId, { activeDocumentId: id });
  };
  const chooseView = (view: PaneView) => {
    setViewChoice({ notebookId, value: view });
    storeLayout(notebookId, { paneView: view });
    void navigate({ search: (prev) => ({ ...prev, view }), replace: true });
  };
  const chooseTab = (next: StudyTab) => {
    setTabChoice({ notebookId, value: next });
    storeLayout(notebookId, { studyPaneTab: next });
  };
  const chooseTag = (value: string | null) => setTagChoice({ notebookId, value });

  // A `doc` parameter that arrives is the document the user asked for; it is stored too.
  useEffect(() => {
    if (search.doc === undefined) return;
    setDocChoice({ notebookId, value: search.doc });
    storeLayout(notebookId, { activeDocumentId: search.doc });
  }, [notebookId, search.doc]);

  // A filter whose tag is gone would hide every card: it lapses.
  useEffect(() => {
    if (chosenTag !== tagFilter) setTagChoice({ notebookId, value: null });
  }, [chosenTag, tagFilter, notebookId]);

  // The selection goes once its card is no longer among the notebook's live cards.
  useEffect(() => {
    if (selectedCardId === null || cards.isFetching || !cards.data) return;
    if (!cards.data.some((c) => c.id === selectedCardId)) setSelection({ notebookId, value: null });
  }, [selectedCardId, cards.isFetching, cards.data, notebookId]);

  return {
    activeDocumentId,
    activeDocument,
    chosenView,
    effective,
    tab,
    tagFilter,
    selectedCardId,
    select,
    chooseDocument,
    chooseView,
    chooseTab,
    chooseTag,
  };
}

export type WorkspaceChoices = ReturnType<typeof useWorkspaceChoices>;
