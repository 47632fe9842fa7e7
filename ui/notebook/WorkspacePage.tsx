import { getRouteApi, useRouter } from '@tanstack/react-router';
import { type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { Group, Panel, Separator, useGroupRef, type Layout, type LayoutChangedMeta } from 'react-resizable-panels';
import { Button } from '../kit/components/Button';
import { BookIcon } from '../kit/components/icons';
import { toast } from '../kit/components/Notices';
import { Spinner } from '../kit/components/Spinner';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../kit/components/Tabs';
import { truncateWords } from '../kit/model/truncateWords';
import {
  updateCard,
  useDeleteCard,
  useListCardLinks,
  useListCards,
  useListNotebookTags,
  useRestoreCard,
} from '../shell/bridge/cards';
import {
  useAttachDocumentToNotebook,
  useDetachDocumentFromNotebook,
  useListDocuments,
  useListNotebookDocuments,
  useListNotebooks,
} from '../shell/bridge/documents';
import type { Card, ChapterBinding, Document } from '../shell/bridge/types';
import { isEditableTarget } from '../shell/model/shortcuts';
import { useImmersiveMode } from '../shell/model/immersive';
import { ExcerptList } from '../cards/components/ExcerptList';
import { selectionAfterDelete } from '../cards/model/cards';
import {
  assistantVisible,
  effectivePaneView,
  evenSplit,
  type Held,
  heldValue,
  loadWorkspaceLayout,
  type PaneView,
  pickActiveDocument,
  splitFromPanels,
  type StudyTab,
  studyTabs,
  toggleAsk,
  updateWorkspaceLayout,
  type WorkspaceLayout,
} from './model/layout';
import {
  cardsWithTag,
  type DeletedCardRecord,
  deletedCardRecord,
  excerptCounts,
  headerTags,
  liveTagFilter,
  readerUndoApplies,
  removedSourceDescription,
  workspaceKey,
} from './model/workspace';
import { errorText } from '../kit/model/errorText';
import { animateExcerptFlight } from './map/model/flight';
import { MapPane } from './workspace/MapPane';
import { AssistantPanel, type SummaryRequest } from '../assistant/components/AssistantPanel';
import { ExplainPanel } from '../assistant/components/ExplainPanel';
import { TranslatePanel } from '../assistant/components/TranslatePanel';
import { ReaderPane } from '../reader/ReaderPane';
import { type SelectionPanels, SelectionPanelsContext } from '../reader/components/selectionPanels';
import type { ReaderPaneProps } from '../reader/readerPaneProps';
import { SourcesPopover } from './workspace/SourcesPopover';
import { type ReaderJumps, useReaderJumps } from './workspace/useReaderJumps';
import { useWorkspaceImport } from './workspace/useWorkspaceImport';
import { WorkspaceHeader } from './workspace/WorkspaceHeader';
import './workspace.css';

const route = getRouteApi('/notebook/$notebookId');

const storage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};
const readLayout = (notebookId: string): WorkspaceLayout => {
  const s = storage();
  return s ? loadWorkspaceLayout(s, notebookId) : loadWorkspaceLayout({ getItem: () => null, setItem: () => {} }, notebookId);
};
const storeLayout = (notebookId: string, patch: Partial<WorkspaceLayout>) => {
  const s = storage();
  if (s) updateWorkspaceLayout(s, notebookId, patch);
};

// The assistant's panels the reader's selection popover offers.
const assistantPanels: SelectionPanels = { explain: ExplainPanel, translate: TranslatePanel };

const quoted = (title: string) => `“${truncateWords(title)}”`;

/** The reader of one document; its jump functions are forgotten when it goes. */
function ReaderSlot({ jumps, ...props }: Omit<ReaderPaneProps, 'registerJump' | 'registerPageJump'> & { jumps: ReaderJumps }) {
  const documentId = props.document.id;
  useEffect(() => () => jumps.unregister(documentId), [jumps, documentId]);
  return (
    <SelectionPanelsContext value={assistantPanels}>
      <ReaderPane
        {...props}
        registerJump={(card) => jumps.register(documentId, { card })}
        registerPageJump={(page) => jumps.register(documentId, { page })}
      />
    </SelectionPanelsContext>
  );
}

export function WorkspacePage() {
  const { notebookId } = route.useParams();
  const search = route.useSearch();
  const navigate = route.useNavigate();
  const router = useRouter();

  const notebooks = useListNotebooks();
  const attachedQuery = useListNotebookDocuments(notebookId);
  const library = useListDocuments();
  const cardsQuery = useListCards(notebookId);
  const linksQuery = useListCardLinks(notebookId);
  const tagsQuery = useListNotebookTags(notebookId);
  const notebook = notebooks.data?.find((n) => n.id === notebookId);
  const title = notebook?.title ?? 'Notebook';
  const attached = useMemo(() => attachedQuery.data ?? [], [attachedQuery.data]);
  const liveCards = useMemo(() => cardsQuery.data ?? [], [cardsQuery.data]);
  const cardTags = useMemo(() => tagsQuery.data ?? [], [tagsQuery.data]);

  // What the page chose, each with the notebook it was chosen in.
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
  const tagFilter = liveTagFilter(chosenTag, tagsQuery.data);
  const selectedCardId = heldValue(selection, notebookId, null);

  const select = (id: string | null) => setSelection({ notebookId, value: id });
  const chooseDocument = (id: string) => {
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
    if (selectedCardId === null || cardsQuery.isFetching || !cardsQuery.data) return;
    if (!cardsQuery.data.some((c) => c.id === selectedCardId)) setSelection({ notebookId, value: null });
  }, [selectedCardId, cardsQuery.isFetching, cardsQuery.data, notebookId]);

  const shownCards = useMemo(() => cardsWithTag(liveCards, cardTags, tagFilter), [liveCards, cardTags, tagFilter]);
  const excerpts = useMemo(() => excerptCounts(liveCards), [liveCards]);
  const tags = useMemo(() => headerTags(cardTags), [cardTags]);
  const jumps = useReaderJumps(activeDocumentId);

  // Sources
  const attach = useAttachDocumentToNotebook(notebookId);
  const detach = useDetachDocumentFromNotebook(notebookId);
  const { pickAndImport, importing } = useWorkspaceImport();
  const busy = importing || attach.isPending;
  const attachable = useMemo(
    () => (library.data ?? []).filter((d) => !attached.some((a) => a.id === d.id)),
    [library.data, attached],
  );

  const attachThen = (doc: Pick<Document, 'id'>, failure: string, then?: () => void) =>
    attach.mutate(doc.id, {
      onSuccess: () => {
        chooseDocument(doc.id);
        then?.();
      },
      onError: (e) => toast.error(`${failure}${errorText(e)}`),
    });

  const importAndAttach = async () => {
    const docs = await pickAndImport();
    if (docs.length === 0) return;
    try {
      for (const doc of docs) if (!attached.some((a) => a.id === doc.id)) await attach.mutateAsync(doc.id);
      chooseDocument(docs[0]!.id);
    } catch (e) {
      toast.error(`Could not add imported document: ${errorText(e)}`);
    }
  };

  const removeSource = (doc: Document) => {
    const before = attached;
    detach.mutate(doc.id, {
      onSuccess: () => {
        const next = selectionAfterDelete(before, doc.id, activeDocumentId);
        setDocChoice({ notebookId, value: next });
        storeLayout(notebookId, { activeDocumentId: next });
        toast.success(`${quoted(doc.title)} removed from this notebook`, {
          description: removedSourceDescription(excerpts.get(doc.id) ?? 0),
          action: {
            label: 'Undo',
            onClick: () =>
              attach.mutate(doc.id, { onError: (e) => toast.error(`Could not restore the source: ${errorText(e)}`) }),
          },
        });
      },
      onError: (e) => toast.error(`Could not remove the source: ${errorText(e)}`),
    });
  };

  // Jumps
  const openCardSource = (card: Card) => {
    select(card.id);
    const docId = card.documentId;
    if (docId === null || docId === activeDocumentId) return jumps.request(activeDocumentId ?? '', { kind: 'card', card }, false);
    if (attached.some((d) => d.id === docId)) {
      chooseDocument(docId);
      return jumps.request(docId, { kind: 'card', card }, true);
    }
    const inLibrary = library.data?.find((d) => d.id === docId);
    if (inLibrary) {
      toast.info(`${quoted(inLibrary.title)} is not on this notebook’s shelf`, {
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

  // The `card` parameter opens that card's source once the cards are loaded.
  const handledCard = useRef<string | null>(null);
  const cardTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const openSource = useRef(openCardSource);
  openSource.current = openCardSource;
  useEffect(() => {
    const id = search.card;
    if (id === undefined || id === handledCard.current || !cardsQuery.data) return;
    const card = cardsQuery.data.find((c) => c.id === id);
    if (!card) return;
    handledCard.current = id;
    // The address change below reruns this effect; the timer outlives it and only unmounting stops it.
    cardTimer.current = setTimeout(() => openSource.current(card), 500);
    void navigate({ search: { from: search.from }, replace: true });
  }, [search.card, search.from, cardsQuery.data, navigate]);
  useEffect(() => () => clearTimeout(cardTimer.current), []);

  // Deleting from a reader, with undo
  const deleteCard = useDeleteCard(notebookId);
  const restoreCard = useRestoreCard(notebookId);
  const [pendingDelete, setPendingDelete] = useState<DeletedCardRecord | null>(null);
  const restoring = useRef(new Set<string>());

  const restore = (record: DeletedCardRecord) => {
    if (restoring.current.has(record.id)) return;
    restoring.current.add(record.id);
    restoreCard.mutate(
      { id: record.id, childIds: record.childIds },
      {
        onSuccess: () => {
          setPendingDelete((p) => (p?.id === record.id ? null : p));
          if (record.reselect) select(record.id);
        },
        onError: (e) => toast.error(`Could not restore: ${errorText(e)}`),
        onSettled: () => restoring.current.delete(record.id),
      },
    );
  };

  const onDeleteCard = (card: Card) => {
    const record = deletedCardRecord(card, liveCards, selectedCardId);
    if (record.reselect) select(null);
    deleteCard.mutate(card.id, {
      onSuccess: () => {
        setPendingDelete(record);
        toast.success('Card deleted', {
          description: readerUndoApplies(effective) ? 'Press Ctrl+Z to restore' : undefined,
          action: { label: 'Undo', onClick: () => restore(record) },
        });
      },
      onError: (e) => {
        toast.error(`Could not delete: ${errorText(e)}`);
        if (record.reselect) select(card.id);
      },
    });
  };

  const onEditCard = (card: Card, patch: Parameters<ReaderPaneProps['onEditCard']>[1]) =>
    updateCard({ id: card.id, ...patch }).catch((e: unknown) => toast.error(`Could not update: ${errorText(e)}`));

  // Assistant
  const [summaryRequest, setSummaryRequest] = useState<SummaryRequest | null>(null);
  const askVisible = assistantVisible(effective, tab);
  const onAsk = () => {
    const next = toggleAsk(chosenView, effective, tab);
    if (next.view !== chosenView) chooseView(next.view);
    chooseTab(next.tab);
  };
  const onSummariseChapter = (binding: ChapterBinding) => {
    if (chosenView === 'reader') chooseView('split');
    chooseTab('ask');
    setSummaryRequest({ ...binding, at: Date.now() });
  };

  // Keys
  const mapTab = useRef<HTMLDivElement>(null);
  const keys = useRef<(event: KeyboardEvent) => void>(() => {});
  keys.current = (event) => {
    const key = workspaceKey(event);
    if (key === null) return;
    if (key === 'undo') {
      if (!readerUndoApplies(effective) || pendingDelete === null || isEditableTarget(event.target)) return;
      event.preventDefault();
      restore(pendingDelete);
      return;
    }
    event.preventDefault();
    if (key === 'ask') onAsk();
    else if (key === 'map') chooseView('map');
    else if (activeDocument !== null) chooseView(key);
  };
  useEffect(() => {
    const listener = (event: KeyboardEvent) => keys.current(event);
    document.addEventListener('keydown', listener);
    return () => document.removeEventListener('keydown', listener);
  }, []);

  const { immersive, toggle: toggleImmersive } = useImmersiveMode();
  const onBack = () => (search.from ? router.history.back() : void navigate({ to: '/library' }));

  const loading =
    ((attachedQuery.isPending || cardsQuery.isPending) && !attachedQuery.isError && !cardsQuery.isError) ||
    (attachedQuery.isError && attachedQuery.isFetching) ||
    (cardsQuery.isError && cardsQuery.isFetching);
  const failed = attachedQuery.isError || cardsQuery.isError;

  const body = loading ? (
    <div className="workspace-state" role="status" aria-live="polite">
      <Spinner /> Loading workspace…
    </div>
  ) : failed ? (
    <div className="workspace-state" role="alert">
      <p>Could not load this workspace</p>
      <Button
        variant="outline"
        size="sm"
        onClick={() => {
          void attachedQuery.refetch();
          void cardsQuery.refetch();
        }}
      >
        Retry
      </Button>
    </div>
  ) : activeDocument !== null || liveCards.length > 0 ? (
    <WorkspacePanes
      key={`${notebookId}:${effective}`}
      notebookId={notebookId}
      view={effective}
      reader={
        activeDocument && (
          <ReaderSlot
            key={activeDocument.id}
            jumps={jumps}
            notebookId={notebookId}
            document={activeDocument}
            cards={shownCards.filter((c) => c.documentId === activeDocument.id)}
            selectedCardId={selectedCardId}
            initialPage={search.page}
            onExcerptCreated={(point, color) => {
              const box = mapTab.current?.getBoundingClientRect();
              if (box && box.width > 0 && box.height > 0) animateExcerptFlight(point, box, color);
            }}
            onSelectCard={select}
            onEditCard={onEditCard}
            onDeleteCard={onDeleteCard}
            onSummariseChapter={onSummariseChapter}
          />
        )
      }
      study={
        <Tabs value={tab} onValueChange={(v) => studyTabs.includes(v as StudyTab) && chooseTab(v as StudyTab)} className="study-tabs">
          <TabsList variant="line" className="study-tab-list">
            <TabsTrigger value="map">Map</TabsTrigger>
            <TabsTrigger value="excerpts">Excerpts</TabsTrigger>
            <TabsTrigger value="ask">Ask</TabsTrigger>
          </TabsList>
          <TabsContent value="map" className="study-tab" ref={mapTab}>
            <MapPane
              notebookId={notebookId}
              notebookTitle={title}
              cards={shownCards}
              links={linksQuery.data ?? []}
              cardTags={cardTags}
              selectedCardId={selectedCardId}
              onSelectCard={select}
              onOpenSource={openCardSource}
            />
          </TabsContent>
          <TabsContent value="excerpts" className="study-tab">
            <ExcerptList
              cards={shownCards.filter((c) => !c.isGroup)}
              cardTags={cardTags}
              documents={attached}
              selectedCardId={selectedCardId}
              onCardClick={openCardSource}
            />
          </TabsContent>
          <TabsContent value="ask" className="study-tab">
            <AssistantPanel
              notebookId={notebookId}
              documentId={activeDocument?.id ?? null}
              documentTitle={activeDocument?.title ?? null}
              onCitationJump={jumpToCitation}
              summaryRequest={summaryRequest}
            />
          </TabsContent>
        </Tabs>
      }
    />
  ) : (
    <div className="workspace-state workspace-empty">
      <BookIcon width={32} height={32} aria-hidden="true" />
      <h2>This notebook has no source yet</h2>
      <p>
        {attachable.length > 0
          ? 'Add a source from your library with the Sources button in the top bar, or import a new PDF or EPUB. Excerpts you make live in this notebook.'
          : 'Import a PDF or EPUB to read here. Excerpts you make live in this notebook and become a mind map and flashcards.'}
      </p>
      <Button disabled={busy} onClick={() => void importAndAttach()}>
        {importing ? (
          <>
            <Spinner /> Importing…
          </>
        ) : (
          'Import a document'
        )}
      </Button>
    </div>
  );

  return (
    <section className="workspace" aria-labelledby="screen-title">
      <WorkspaceHeader
        notebookId={notebookId}
        title={title}
        cardCount={liveCards.length}
        from={search.from}
        effectiveView={effective}
        hasActiveDocument={activeDocument !== null}
        assistantVisible={askVisible}
        tags={tags}
        tagFilter={tagFilter}
        immersive={immersive}
        onBack={onBack}
        onView={chooseView}
        onAsk={onAsk}
        onTagFilter={(value) => setTagChoice({ notebookId, value })}
        onImmersive={toggleImmersive}
        sources={
          <SourcesPopover
            attached={attached}
            attachable={attachable}
            activeDocumentId={activeDocumentId}
            autoDocumentId={notebook?.autoDocumentId ?? null}
            busy={busy}
            excerpts={excerpts}
            onSelect={(doc) => chooseDocument(doc.id)}
            onAttach={(doc) => attachThen(doc, 'Could not add document: ')}
            onDetach={removeSource}
            onImport={() => void importAndAttach()}
          />
        }
      />
      <div className="workspace-body">{body}</div>
    </section>
  );
}

interface WorkspacePanesProps {
  notebookId: string;
  view: PaneView;
  reader: ReactNode;
  study: ReactNode;
}

/** The reader and study panels by view; in split view the divider's drags are stored. */
function WorkspacePanes({ notebookId, view, reader, study }: WorkspacePanesProps) {
  const group = useGroupRef();
  const [split] = useState(() => readLayout(notebookId).split);
  const onLayoutChanged = (layout: Layout, meta: LayoutChangedMeta) => {
    if (view !== 'split' || !meta.isUserInteraction) return;
    const next = splitFromPanels(layout);
    if (next) storeLayout(notebookId, { split: next });
  };
  return (
    <Group orientation="horizontal" className="workspace-panes" groupRef={group} onLayoutChanged={onLayoutChanged}
      defaultLayout={view === 'split' ? { reader: split.reader, map: split.map } : undefined}
    >
      {view !== 'map' && (
        <Panel id="reader" defaultSize={view === 'split' ? `${split.reader}%` : '100%'} minSize="30%" className="workspace-reader">
          {reader}
        </Panel>
      )}
      {view === 'split' && (
        <Separator
          className="workspace-divider"
          title="Double-click to split evenly"
          onDoubleClick={() => {
            group.current?.setLayout({ reader: evenSplit.reader, map: evenSplit.map });
            storeLayout(notebookId, { split: evenSplit });
          }}
        />
      )}
      {view !== 'reader' && (
        <Panel id="map" defaultSize={view === 'split' ? `${split.map}%` : '100%'} minSize={280} className="workspace-study">
          {study}
        </Panel>
      )}
    </Group>
  );
}
