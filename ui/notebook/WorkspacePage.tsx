// The notebook's workspace: the reader and the study panels (map, excerpts, ask) by view, with the
// header and the sources. What it shows, the sources, the jumps, deleting with undo and the assistant's
// requests live in the hooks of workspace/.
import { getRouteApi, useRouter } from '@tanstack/react-router';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../kit/components/Button';
import { BookIcon } from '../kit/components/icons';
import { Spinner } from '../kit/components/Spinner';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../kit/components/Tabs';
import { toast } from '../kit/components/Notices';
import { errorText } from '../kit/model/errorText';
import { useListCardLinks, useListCards, useListNotebookTags, useUpdateCard } from '../shell/bridge/cards';
import { useListDocuments, useListNotebookDocuments, useListNotebooks } from '../shell/bridge/documents';
import type { Card } from '../shell/bridge/types';
import { isEditableTarget } from '../shell/model/shortcuts';
import { useImmersiveMode } from '../shell/model/immersive';
import { ExcerptList } from '../cards/components/ExcerptList';
import { AssistantPanel } from '../assistant/components/AssistantPanel';
import type { ReaderPaneProps } from '../reader/readerPaneProps';
import { type StudyTab, studyTabs } from './model/layout';
import { cardsWithTag, excerptCounts, headerTags, readerUndoApplies, workspaceKey } from './model/workspace';
import { useMapSession } from './map/canvas/mapSession';
import { animateExcerptFlight } from './map/model/flight';
import { MapPane } from './workspace/MapPane';
import { ReaderSlot } from './workspace/ReaderSlot';
import { SourcesPopover } from './workspace/SourcesPopover';
import { useCardDeleteUndo } from './workspace/useCardDeleteUndo';
import { useReaderJumps } from './workspace/useReaderJumps';
import { useSourceJumps } from './workspace/useSourceJumps';
import { useWorkspaceAssistant } from './workspace/useWorkspaceAssistant';
import { useWorkspaceChoices } from './workspace/useWorkspaceChoices';
import { useWorkspaceSources } from './workspace/useWorkspaceSources';
import { WorkspaceHeader } from './workspace/WorkspaceHeader';
import { WorkspacePanes } from './workspace/WorkspacePanes';
import './workspace.css';

const route = getRouteApi('/notebook/$notebookId');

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
  // A notebook made while the list was cached is missing from it: fetch the list again, once per notebook.
  const listRefetched = useRef<string | null>(null);
  const refetchNotebooks = notebooks.refetch;
  const missing = notebooks.isSuccess && !notebooks.isFetching && notebook === undefined;
  useEffect(() => {
    if (!missing || listRefetched.current === notebookId) return;
    listRefetched.current = notebookId;
    void refetchNotebooks();
  }, [missing, notebookId, refetchNotebooks]);
  const attached = useMemo(() => attachedQuery.data ?? [], [attachedQuery.data]);
  const liveCards = useMemo(() => cardsQuery.data ?? [], [cardsQuery.data]);
  const cardTags = useMemo(() => tagsQuery.data ?? [], [tagsQuery.data]);

  const choices = useWorkspaceChoices(notebookId, attached, tagsQuery.data, cardsQuery);
  const { activeDocumentId, activeDocument, chosenView, effective, tab, tagFilter, selectedCardId } = choices;
  const { select, chooseDocument, chooseView, chooseTab, chooseTag } = choices;

  const shownCards = useMemo(() => cardsWithTag(liveCards, cardTags, tagFilter), [liveCards, cardTags, tagFilter]);
  const excerpts = useMemo(() => excerptCounts(liveCards), [liveCards]);
  const tags = useMemo(() => headerTags(cardTags), [cardTags]);
  const jumps = useReaderJumps(activeDocumentId);

  const sources = useWorkspaceSources({ notebookId, attached, library: library.data, activeDocumentId, excerpts, chooseDocument });
  const { openCardSource, jumpToCitation } = useSourceJumps({
    attached,
    library: library.data,
    cards: cardsQuery.data,
    activeDocumentId,
    jumps,
    select,
    chooseDocument,
    attachThen: sources.attachHeldThen,
  });
  const undo = useCardDeleteUndo(notebookId, liveCards, selectedCardId, select, effective);
  // Through the mutation, so the highlight, the map and the excerpt list show the change at once.
  const updateCard = useUpdateCard(notebookId, { onError: (e) => toast.error(`Could not update: ${errorText(e)}`) });
  const onEditCard = (card: Card, patch: Parameters<ReaderPaneProps['onEditCard']>[1]) => updateCard.mutate({ id: card.id, ...patch });
  const assistant = useWorkspaceAssistant(chosenView, effective, tab, chooseView, chooseTab);

  // The map's history and camera outlive its canvas while another tab or view is shown.
  const mapSession = useMapSession(notebookId);

  // Keys
  const studyPanel = useRef<HTMLDivElement>(null);
  const keys = useRef<(event: KeyboardEvent) => void>(() => {});
  keys.current = (event) => {
    const key = workspaceKey(event);
    if (key === null) return;
    if (key === 'undo') {
      if (!readerUndoApplies(effective) || undo.pendingDelete === null || isEditableTarget(event.target)) return;
      event.preventDefault();
      undo.restore(undo.pendingDelete);
      return;
    }
    event.preventDefault();
    if (key === 'ask') assistant.onAsk();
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

  // The links' and tags' first answers (or failures) are waited for too, so the map's first scene is
  // its only one; later fetches of them do not take the workspace down again.
  const [answeredFor, setAnsweredFor] = useState<string | null>(null);
  if (answeredFor !== notebookId && !linksQuery.isPending && !tagsQuery.isPending) setAnsweredFor(notebookId);
  const loading =
    ((attachedQuery.isPending || cardsQuery.isPending || answeredFor !== notebookId) &&
      !attachedQuery.isError &&
      !cardsQuery.isError) ||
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
            initialPage={search.doc === activeDocument.id ? search.page : undefined}
            initialFind={search.doc === activeDocument.id ? search.find : undefined}
            onExcerptCreated={(point, color) => {
              // Into the study panel, whichever tab it shows; with the reader alone there is none.
              const box = studyPanel.current?.getBoundingClientRect();
              if (box && box.width > 0 && box.height > 0) animateExcerptFlight(point, box, color);
            }}
            onSelectCard={select}
            onEditCard={onEditCard}
            onDeleteCard={undo.onDeleteCard}
            onSummariseChapter={assistant.onSummariseChapter}
          />
        )
      }
      study={
        <Tabs value={tab} onValueChange={(v) => studyTabs.includes(v as StudyTab) && chooseTab(v as StudyTab)} className="study-tabs" ref={studyPanel}>
          <TabsList variant="line" className="study-tab-list">
            <TabsTrigger value="map">Map</TabsTrigger>
            <TabsTrigger value="excerpts">Excerpts</TabsTrigger>
            <TabsTrigger value="ask">Ask</TabsTrigger>
          </TabsList>
          <TabsContent value="map" className="study-tab">
            <MapPane
              notebookId={notebookId}
              notebookTitle={title}
              cards={shownCards}
              links={linksQuery.data ?? []}
              cardTags={cardTags}
              selectedCardId={selectedCardId}
              onSelectCard={select}
              onOpenSource={openCardSource}
              session={mapSession}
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
              summaryRequest={assistant.summaryRequest}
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
        {sources.attachable.length > 0
          ? 'Add a source from your library with the Sources button in the top bar, or import a new PDF or EPUB. Excerpts you make live in this notebook.'
          : 'Import a PDF or EPUB to read here. Excerpts you make live in this notebook and become a mind map and flashcards.'}
      </p>
      <Button disabled={sources.busy} onClick={() => void sources.importAndAttach()}>
        {sources.importing ? (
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
        assistantVisible={assistant.askVisible}
        tags={tags}
        tagFilter={tagFilter}
        immersive={immersive}
        onBack={onBack}
        onView={chooseView}
        onAsk={assistant.onAsk}
        onTagFilter={chooseTag}
        onImmersive={toggleImmersive}
        sources={
          <SourcesPopover
            attached={attached}
            attachable={sources.attachable}
            activeDocumentId={activeDocumentId}
            autoDocumentId={notebook?.autoDocumentId ?? null}
            busy={sources.busy}
            excerpts={excerpts}
            onSelect={(doc) => chooseDocument(doc.id)}
            onAttach={(doc) => sources.attachThen(doc, 'Could not add document: ')}
            onDetach={sources.removeSource}
            onImport={() => void sources.importAndAttach()}
          />
        }
      />
      <div className="workspace-body">{body}</div>
    </section>
  );
}
