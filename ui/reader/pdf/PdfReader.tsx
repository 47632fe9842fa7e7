// The reader pane of a PDF: the page viewer with highlights, selections and captures that become
// excerpt cards, the sidebar with contents, excerpts and find, and the toolbar.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import { errorText } from '../../kit/model/errorText';
import { type MarkerColor, markerColors } from '../../kit/model/markers';
import { CardEditorDialog } from '../../cards/components/CardEditorDialog';
import { useCardEditor } from '../components/useCardEditor';
import type { ScreenPoint } from '../../cards/components/CardPopover';
import type { ReaderPaneProps } from '../readerPaneProps';
import { saveExcerptImage, useCreateExcerpt, useListNotebookTags } from '../../shell/bridge/cards';
import { useListDocumentChapters } from '../../shell/bridge/reading';
import type { Card } from '../../shell/bridge/types';
import { ReaderSidebar, type SidebarOutlineEntry } from '../components/ReaderSidebar';
import { SelectionPopover } from '../components/SelectionPopover';
import { useReaderSidebarTab, useReadingPreferences } from '../components/useReadingPreferences';
import { type PdfPosition, pdfPosition, type Rotation, pdfRestoreTarget, readReadingPosition } from '../../books/anchor';
import { isEditableTarget, readerEvents } from '../model/events';
import { type ExcerptTarget, readDefaultMarker, regionExcerpt, rememberMarker, rememberPopoverExcerpt, selectionExcerpt } from '../model/excerpt';
import { findInPages, locateQuote, type PageFindResult } from '../model/find';
import { safeStorage } from '../model/preferences';
import { captureRegionImage } from './capture/captureRegion';
import type { CaptureMode, CapturedRegion } from './capture/region';
import { RegionCapture } from './capture/RegionCapture';
import { HighlightOverlay } from './HighlightOverlay';
import { PdfThumbnails } from './PdfThumbnails';
import { PdfToolbar } from './PdfToolbar';
import { activeOutlineIndex, cardJump, sidebarOutline } from './pdfReaderModel';
import { PdfViewer, type PdfViewerHandle } from './PdfViewer';
import { useReadingActivityTracker } from '../../activity/tracker/useReadingActivityTracker';
import { ReadAloudBar } from '../readAloud/components/ReadAloudBar';
import { ReadAloudTools } from '../readAloud/components/ReadAloudTools';
import { pageSelectionReading } from '../readAloud/model/selectionSource';
import { currentChapter } from '../readAloud/model/chapters';
import type { ReadAloudOptions, ReadAloudSource } from '../readAloud/model/types';
import { useReadAloud } from '../readAloud/useReadAloud';
import { useReadAloudKeys } from '../readAloud/useReadAloudKeys';
import { usePdfDocument } from './usePdfDocument';
import { usePdfSelection } from './usePdfSelection';
import { clampZoom, readPdfView, readPdfZoom, toneFilter, writePdfView, writePdfZoom } from './viewPrefs';
import './pdfReader.css';

const INITIAL_PAGE_DELAY_MS = 300;

export function PdfReader(props: ReaderPaneProps) {
  const { notebookId, document, cards, selectedCardId, onSelectCard, onEditCard, onDeleteCard, onExcerptCreated } = props;
  const { state, pdf, outline, pageText } = usePdfDocument(document);
  const chaptersQuery = useListDocumentChapters(document.id);
  const chapters = useMemo(() => chaptersQuery.data ?? [], [chaptersQuery.data]);
  const cardTags = useListNotebookTags(notebookId).data ?? [];
  const [prefs, updatePrefs] = useReadingPreferences();
  const [zoom, setZoomState] = useState(() => readPdfZoom(document.id));
  const [view, setView] = useState(() => readPdfView(document.id));
  const [page, setPage] = useState(1);
  const [scale, setScale] = useState<number | null>(null);
  const [captureMode, setCaptureMode] = useState<CaptureMode | null>(null);
  const [region, setRegion] = useState<CapturedRegion | null>(null);
  const [tab, setTab] = useReaderSidebarTab(document.id);
  const [recallMode, setRecallMode] = useState(false);
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const { editor: editing, open: openEditor, close: closeEditor } = useCardEditor(cards);
  const bodyRef = useRef<HTMLDivElement>(null);
  // The popovers stay inside the pages, off the navigation rail and the study pane.
  const [body, setBody] = useState<HTMLDivElement | null>(null);
  const bodyElement = useCallback((element: HTMLDivElement | null) => {
    bodyRef.current = element;
    setBody(element);
  }, []);
  const viewer = useRef<PdfViewerHandle>(null);
  const { pending, clear } = usePdfSelection(bodyRef, view.rotation);
  const create = useCreateExcerpt();
  const readAloud = useReadAloud();
  const trackPosition = useReadingActivityTracker(document.id, notebookId, readAloud.status === 'playing');
  // Whether the reading follows the pages (not the detached text of a selection).
  const followsPages = useRef(false);
  const initialPosition = useMemo(() => {
    const target = pdfRestoreTarget(readReadingPosition(document.readingPosition));
    return target && { kind: 'pdf' as const, ...target };
    // The stored position is read once, when the document opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [document.id]);

  const failure = state.kind === 'failed' ? state.error : null;
  useEffect(() => {
    if (failure !== null) toast.error(`Could not open document: ${failure}`);
  }, [failure]);

  const target: ExcerptTarget = { notebookId, documentId: document.id };
  const storage = safeStorage();
  const rotation = view.rotation;

  const setZoom = (z: number) => {
    const next = clampZoom(z);
    writePdfZoom(document.id, next);
    setZoomState(next);
  };
  const changeView = (change: Partial<typeof view>) => setView(writePdfView(document.id, change));

  const goToPage = useCallback((p: number, offset = 0) => viewer.current?.goToPage(p, offset), []);
  // A jump from the page field or the workspace leaves the keyboard with the pages, so PageDown and
  // the arrows go on from there.
  const openPage = useCallback((p: number, offset = 0) => {
    viewer.current?.goToPage(p, offset);
    viewer.current?.focus();
  }, []);

  // Jumps the workspace asks for, registered once the viewer is there to move (a jump it gets
  // before its pages are laid out is where it opens); they read the latest state through refs.
  const latestRotation = useRef(view.rotation);
  latestRotation.current = view.rotation;
  const registrations = useRef({ registerJump: props.registerJump, registerPageJump: props.registerPageJump, onSelectCard });
  registrations.current = { registerJump: props.registerJump, registerPageJump: props.registerPageJump, onSelectCard };
  const opened = pdf !== null;
  useEffect(() => {
    if (!opened) return;
    registrations.current.registerJump((card: Card) => {
      const jump = cardJump(card, latestRotation.current);
      if (!jump) return;
      openPage(jump.page, jump.offset);
      registrations.current.onSelectCard(card.id);
    });
    registrations.current.registerPageJump((p: number) => openPage(p, 0));
  }, [opened, openPage]);

  // A page named by the link that opened the document, once, shortly after it opened.
  // With words to find (a search hit's), the page scrolls to their place and marks them there.
  const initialPage = props.initialPage;
  const initialFind = props.initialFind;
  useEffect(() => {
    if (!pdf || initialPage === undefined || (initialPage <= 1 && !initialFind)) return;
    let live = true;
    const open = async () => {
      const text = initialFind ? await pageText(initialPage).catch(() => '') : '';
      const found = initialFind ? locateQuote(text, initialFind) : null;
      if (!live) return;
      if (found) viewer.current?.flashMatch(initialPage, found.start, text.slice(found.start, found.end));
      else viewer.current?.goToPage(initialPage, 0);
    };
    const timer = window.setTimeout(() => void open(), INITIAL_PAGE_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [pdf, initialPage, initialFind, pageText]);

  const switchRecall = useCallback(() => {
    setRecallMode((on) => !on);
    setRevealed(new Set());
  }, []);
  const switchCapture = useCallback((mode: CaptureMode) => {
    setRegion(null);
    setCaptureMode((current) => (current === mode ? null : mode));
  }, []);
  const openFind = useCallback(() => setTab('find'), [setTab]);

  useEffect(() => {
    if (!pdf) return;
    const onKey = (e: KeyboardEvent) => {
      // The page field keeps its keys.
      if (e.target instanceof Element && e.target.closest('[data-own-keys]')) return;
      const mod = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      if (mod && !e.shiftKey && key === 'f') {
        e.preventDefault();
        openFind();
      } else if (mod && !e.shiftKey && key === 'r') {
        e.preventDefault();
        switchRecall();
      } else if (!mod && !e.altKey && key === 'r' && !isEditableTarget(e.target)) {
        e.preventDefault();
        switchCapture(e.shiftKey ? 'lasso' : 'rect');
      }
    };
    window.addEventListener('keydown', onKey, { capture: true });
    window.addEventListener(readerEvents.find, openFind);
    return () => {
      window.removeEventListener('keydown', onKey, { capture: true });
      window.removeEventListener(readerEvents.find, openFind);
    };
  }, [pdf, openFind, switchRecall, switchCapture]);

  const afterCreate = (card: Card, withNote: boolean, at: ScreenPoint) => {
    if (!withNote) return;
    onSelectCard(card.id);
    openEditor(card, at);
  };

  const excerptSelection = (color: MarkerColor, withNote: boolean, note?: string) => {
    if (!pending) return;
    rememberPopoverExcerpt(storage, color);
    const at = pending.popoverAt;
    const input = selectionExcerpt(target, pending, color, note);
    onExcerptCreated(at, color);
    clear();
    create.mutateAsync(input).then(
      (card) => afterCreate(card, withNote, at),
      (error: unknown) => toast.error(`Could not create excerpt: ${errorText(error)}`),
    );
  };

  const excerptRegion = async (color: MarkerColor, withNote: boolean, note?: string) => {
    if (!region || !pdf) return;
    rememberPopoverExcerpt(storage, color);
    const taken = region;
    setRegion(null);
    setCaptureMode(null);
    let image: string;
    let excerpt;
    try {
      excerpt = await captureRegionImage(pdf, taken, rotation);
      image = await saveExcerptImage(excerpt.png);
    } catch (error) {
      toast.error(`Could not save snapshot: ${errorText(error)}`);
      return;
    }
    onExcerptCreated(taken.popoverAt, color);
    try {
      const card = await create.mutateAsync(regionExcerpt(target, excerpt, image, color, note));
      afterCreate(card, withNote, taken.popoverAt);
    } catch (error) {
      toast.error(`Could not create excerpt: ${errorText(error)}`);
    }
  };

  const runSearch = useCallback(
    (query: string, signal: AbortSignal): Promise<PageFindResult[]> =>
      pdf ? findInPages(pdf.numPages, pageText, query, signal) : Promise.resolve([]),
    [pdf, pageText],
  );

  const onPosition = useCallback((position: PdfPosition) => trackPosition(position), [trackPosition]);
  // The viewer reports no position for the page it opens on, which is read all the same.
  useEffect(() => {
    if (opened) trackPosition(initialPosition ?? pdfPosition(1, 0), true);
    // Once per opening: later positions come from the viewer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened, document.id]);

  const pageSource = useCallback(
    (count: number): ReadAloudSource => ({ unitCount: count, getUnitText: pageText, reveal: (p) => goToPage(p) }),
    [pageText, goToPage],
  );
  const readPages = (options: ReadAloudOptions) => {
    if (!pdf) return;
    followsPages.current = true;
    readAloud.start(pageSource(pdf.numPages), options);
  };
  const readOn = () => readPages({ unit: page });
  const chapter = currentChapter(chapters, page);
  // Read on the page where the selection lies, so its sentences are highlighted there; the page
  // is shown already, so the source makes no page jumps.
  const listenSelection = () => {
    if (!pending || !pdf) return;
    const { anchor, text, textRange } = pending;
    const count = pdf.numPages;
    clear();
    void pageSelectionReading(anchor.page, text, textRange, pageText).then((reading) => {
      followsPages.current = reading.followsPages;
      if (reading.followsPages) readAloud.start({ unitCount: count, getUnitText: pageText }, reading.options);
      else readAloud.start(reading.source, { unit: 1 });
    });
  };

  const active = readAloud.active;
  useEffect(() => {
    if (active && followsPages.current) viewer.current?.highlightSentence(active.unit, active.start, active.end);
    else viewer.current?.clearHighlight();
  }, [active]);

  const markSentence = (index: number) => {
    const color = markerColors[index];
    if (!active || !color || !followsPages.current || pending || region) return;
    const rects = viewer.current?.sentenceRects(active.unit, active.start, active.end) ?? [];
    if (rects.length === 0) return;
    rememberMarker(storage, color);
    const spoken = bodyRef.current?.querySelector('.tts-speaking')?.getBoundingClientRect();
    const at = spoken
      ? { x: spoken.left + spoken.width / 2, y: spoken.top + spoken.height / 2 }
      : { x: window.innerWidth / 2, y: window.innerHeight / 2 };
    // The flight starts at once, as for a selection; a failure is told afterwards.
    onExcerptCreated(at, color);
    create
      .mutateAsync({
        notebookId,
        documentId: document.id,
        anchor: { kind: 'pdf', page: active.unit, rects, quote: { exact: active.text } },
        excerptText: active.text,
        color,
      })
      .catch((error: unknown) => toast.error(`Could not create card: ${errorText(error)}`));
  };
  useReadAloudKeys(readAloud, { start: readOn, mark: markSentence });

  const entries = useMemo(() => sidebarOutline(outline, chapters), [outline, chapters]);
  const activeIndex = activeOutlineIndex(outline, page);
  const sidebarOpen = tab !== null && pdf !== null;

  const renderOverlay = useCallback(
    (pageNumber: number) => (
      <HighlightOverlay
        pageNumber={pageNumber}
        cards={cards}
        selectedCardId={selectedCardId}
        rotation={rotation}
        recallMode={recallMode}
        revealedIds={revealed}
        onReveal={(card) => setRevealed((ids) => new Set(ids).add(card.id))}
        onCardClick={(card, at) => {
          onSelectCard(card.id);
          openEditor(card, at);
        }}
      />
    ),
    [cards, selectedCardId, rotation, recallMode, revealed, onSelectCard, openEditor],
  );

  return (
    <div className="reader-pane pdf-reader" data-document-id={document.id} data-reader-kind="pdf" data-tone={prefs.tone}>
      <PdfToolbar
        title={document.title}
        open={pdf !== null}
        sidebarOpen={sidebarOpen}
        onSidebar={() => setTab(sidebarOpen ? null : outline.length > 0 ? 'contents' : 'excerpts')}
        findOpen={sidebarOpen && tab === 'find'}
        onFind={() => setTab(tab === 'find' ? null : 'find')}
        captureMode={captureMode}
        onCapture={switchCapture}
        recallMode={recallMode}
        onRecall={switchRecall}
        readAloud={
          pdf && (
            <ReadAloudTools
              readAloud={readAloud}
              onReadOn={readOn}
              readOnLabel="Read on from this page"
              chapter={chapter && { heading: chapter.heading, onRead: () => readPages({ unit: chapter.pageStart, endUnit: chapter.pageEnd }) }}
            />
          )
        }
        fit={view.fit}
        rotation={rotation}
        tone={prefs.tone}
        onFit={(fit) => {
          changeView({ fit });
          setZoom(1);
        }}
        onRotate={(r: Rotation) => changeView({ rotation: r })}
        onTone={(tone) => updatePrefs({ tone })}
        page={page}
        pageCount={pdf?.numPages ?? 0}
        onPage={(p) => openPage(p)}
        zoom={zoom}
        scale={scale}
        onZoom={setZoom}
      />
      <div className="pdf-reader-body">
        {sidebarOpen && tab !== null && (
          <ReaderSidebar<PageFindResult>
            tab={tab}
            onTabChange={setTab}
            onClose={() => setTab(null)}
            outline={entries}
            activeOutlineId={activeIndex === null ? null : String(activeIndex)}
            onOutlineClick={(entry: SidebarOutlineEntry) => {
              const target = outline[Number(entry.id)];
              if (target) goToPage(target.page);
            }}
            cards={cards}
            cardTags={cardTags}
            selectedCardId={selectedCardId}
            onCardClick={(card) => {
              const jump = cardJump(card, rotation);
              if (jump) goToPage(jump.page, jump.offset);
              onSelectCard(card.id);
            }}
            runSearch={runSearch}
            onSearchJump={(r) => viewer.current?.flashMatch(r.page, r.offset ?? 0, r.match)}
            onReadChapter={readAloud.supported ? (c) => readPages({ unit: c.unitStart, endUnit: c.unitEnd }) : undefined}
            onSummariseChapter={props.onSummariseChapter}
            renderThumbnails={() => pdf && <PdfThumbnails pdf={pdf} currentPage={page} rotation={rotation} onPick={(p) => goToPage(p)} />}
          />
        )}
        <div ref={bodyElement} className="pdf-reader-view">
          {state.kind === 'open' ? (
            <PdfViewer
              ref={viewer}
              pdf={state.pdf}
              zoom={zoom}
              fit={view.fit}
              rotation={rotation}
              toneFilter={toneFilter(prefs.tone)}
              initialPosition={initialPosition}
              onPositionChange={onPosition}
              onVisiblePageChange={setPage}
              onScaleChange={setScale}
              renderPageOverlay={renderOverlay}
            />
          ) : state.kind === 'failed' ? (
            <div className="pdf-reader-state is-error" role="alert">
              <p className="pdf-reader-state-title">This document could not be opened</p>
              <p className="pdf-reader-state-text">{state.error}</p>
            </div>
          ) : (
            <div className="pdf-reader-state" role="status">
              Opening…
            </div>
          )}
          {captureMode && pdf && (
            <RegionCapture
              containerRef={bodyRef}
              mode={captureMode}
              region={region}
              onRegion={setRegion}
              onCancel={() => {
                setRegion(null);
                setCaptureMode(null);
              }}
            />
          )}
        </div>
      </div>
      <ReadAloudBar readAloud={readAloud} />
      {pending && !captureMode && (
        <SelectionPopover
          key={`${pending.anchor.page}:${pending.text}`}
          at={pending.popoverAt}
          boundary={body}
          text={pending.text}
          defaultColor={readDefaultMarker(storage)}
          sourceTitle={document.title}
          onExcerpt={excerptSelection}
          onDismiss={clear}
          onListen={readAloud.supported ? listenSelection : undefined}
        />
      )}
      {region && (
        <SelectionPopover
          key={`${region.page}:${region.rect.x}:${region.rect.y}:${region.rect.w}:${region.rect.h}`}
          at={region.popoverAt}
          around={region.onScreen}
          boundary={body}
          text={region.text}
          defaultColor={readDefaultMarker(storage)}
          sourceTitle={document.title}
          onExcerpt={(color, withNote, note) => void excerptRegion(color, withNote, note)}
          onDismiss={() => setRegion(null)}
        />
      )}
      {editing && (
        <CardEditorDialog
          key={editing.card.id}
          card={editing.card}
          notebookId={notebookId}
          at={editing.at}
          onSave={(changes) => onEditCard(editing.card, changes)}
          onDelete={() => {
            closeEditor();
            onDeleteCard(editing.card);
          }}
          onClose={closeEditor}
        />
      )}
    </div>
  );
}
