// The reader pane of an EPUB document: the book view with its toolbar, sidebar, selection actions,
// highlights and recall mode; it indexes the book and fills in its Library details once it has loaded.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { FoliateBook, TocItem } from 'foliate-js/view.js';
import { Button } from '../../../kit/components/Button';
import { toast } from '../../../kit/components/Notices';
import { errorText } from '../../../kit/model/errorText';
import type { MarkerColor } from '../../../kit/model/markers';
import { CardEditorDialog } from '../../../cards/components/CardEditorDialog';
import type { ReaderPaneProps } from '../../readerPaneProps';
import { applyEpubMetadata } from '../../../library/model/epubMetadata';
import { saveDocumentCover, updateDocumentMeta, useRefreshDocuments } from '../../../shell/bridge/documents';
import { useCreateExcerpt, useListNotebookTags } from '../../../shell/bridge/cards';
import { useListDocumentChapters } from '../../../shell/bridge/reading';
import { useEpubIndexOnReady } from '../../../indexing/useIndexOnOpen';
import { useReadingActivityTracker } from '../../../activity/tracker/useReadingActivityTracker';
import { markerColors } from '../../../kit/model/markers';
import type { Card } from '../../../shell/bridge/types';
import { epubPosition, epubRestoreTarget, readReadingPosition } from '../../../books/anchor';
import { ReaderSidebar } from '../../components/ReaderSidebar';
import { SelectionPopover } from '../../components/SelectionPopover';
import { TextLayoutButton } from '../../components/TextLayoutPanel';
import { useReaderSidebarTab, useReadingPreferences } from '../../components/useReadingPreferences';
import { readerEvents, readTtsDigit } from '../../model/events';
import { ReadAloudBar } from '../../readAloud/components/ReadAloudBar';
import { ReadAloudTools } from '../../readAloud/components/ReadAloudTools';
import { currentChapter } from '../../readAloud/model/chapters';
import { selectionSource } from '../../readAloud/model/selectionSource';
import { firstSentenceFrom } from '../../readAloud/model/sentences';
import type { ReadAloudOptions } from '../../readAloud/model/types';
import { useReadAloud } from '../../readAloud/useReadAloud';
import { useReadAloudKeys } from '../../readAloud/useReadAloudKeys';
import { readDefaultMarker, rememberMarker, rememberPopoverExcerpt } from '../../model/excerpt';
import type { SidebarTab } from '../../model/sidebarTab';
import { safeStorage } from '../../model/preferences';
import { activeEntry, flattenToc, outlineEntries, type FlatEntry } from '../model/contents';
import { cardCfi, cardsAtCfi } from '../model/highlights';
import { malformedSectionNotice, missingPartsNotice, openFailureText } from '../../../books/openBook';
import { brokenContentsLinkNotice } from '../../../books/bookContents';
import type { Point } from '../model/selection';
import { BookProgressSlider } from './BookProgressSlider';
import { coverBytes } from './epubCover';
import { bookLayout, readBookFlow, shownFlow, writeBookFlow, type BookLayout } from '../model/bookLayout';
import type { Flow } from '../../model/preferences';
import { EpubView, type EpubLocation, type EpubSearchMatch, type EpubSelection, type EpubViewHandle } from './EpubView';
import { HighlightChooser } from './HighlightChooser';
import { useCardEditor } from '../../components/useCardEditor';
import './epub.css';

/**
 * A section's text for reading aloud, taken once it is on screen: read as shown, what its style
 * sheets hide is left out, and each sentence's offset is where the spoken highlight finds it. A
 * section without text of its own is passed over without being shown.
 */
async function shownSectionText(handle: EpubViewHandle, index: number): Promise<string> {
  if (handle.currentSection() !== index) {
    if ((await handle.sectionText(index)) === '') return '';
    await handle.revealSection(index);
  }
  return handle.sectionText(index);
}

export function EpubReader(props: ReaderPaneProps) {
  const { notebookId, document: doc, cards, selectedCardId, onSelectCard, registerJump, registerPageJump } = props;
  const view = useRef<EpubViewHandle>(null);
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [contents, setContents] = useState<FlatEntry[]>([]);
  const [tocItem, setTocItem] = useState<TocItem | null>(null);
  const [fraction, setFraction] = useState<number | null>(null);
  const [tab, setTab] = useReaderSidebarTab(doc.id);
  const [prefs] = useReadingPreferences();
  const [layout, setLayout] = useState<BookLayout | null>(null);
  const [chosenFlow, setChosenFlow] = useState<Flow | null>(() => readBookFlow(safeStorage(), doc.id));
  const flow = shownFlow(layout, prefs.flow, chosenFlow);
  const look = useMemo(() => ({ ...prefs, flow }), [prefs, flow]);
  // A book that asks for its own flow keeps the reader's choice of layout for itself.
  const bookFlow = layout?.flow
    ? {
        value: flow,
        choose: (next: Flow) => {
          writeBookFlow(safeStorage(), doc.id, next);
          setChosenFlow(next);
        },
      }
    : undefined;
  const chaptersQuery = useListDocumentChapters(doc.id);
  const chapters = useMemo(() => chaptersQuery.data ?? [], [chaptersQuery.data]);
  const cardTags = useListNotebookTags(notebookId).data ?? [];
  const storage = safeStorage();
  const [recall, setRecall] = useState(false);
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const [selection, setSelection] = useState<EpubSelection | null>(null);
  const { editor, open: openCardEditor, close: closeEditor } = useCardEditor(cards);
  const [chooser, setChooser] = useState<{ cards: Card[]; at: Point } | null>(null);
  const initialCfi = useMemo(() => epubRestoreTarget(readReadingPosition(doc.readingPosition)), [doc.readingPosition]);
  const readAloud = useReadAloud();
  const trackPosition = useReadingActivityTracker(doc.id, notebookId, readAloud.status === 'playing');
  const [section, setSection] = useState(1);
  const refreshDocuments = useRefreshDocuments();
  const createExcerpt = useCreateExcerpt();
  const docRef = useRef(doc);
  docRef.current = doc;

  const openEditor = useCallback(
    (card: Card, at: Point) => {
      onSelectCard(card.id);
      openCardEditor(card, at);
    },
    [onSelectCard, openCardEditor],
  );

  // Jumps from the workspace: to a card's location, and to a section by its 1-based number.
  // Registered once the book shows its opening place (before that a jump would be lost, or undone
  // by the saved position); each registration re-renders the page, so it must not follow the callbacks.
  // A section named by the link that opened the book is shown then, as a jump is.
  const registrations = useRef({ registerJump, registerPageJump, onSelectCard, initialPage: props.initialPage });
  registrations.current = { registerJump, registerPageJump, onSelectCard, initialPage: props.initialPage };
  const onPlaced = useCallback(() => {
    const current = registrations.current;
    const showSection = (unit: number) => void view.current?.revealSection(unit - 1);
    current.registerJump((card) => {
      const cfi = cardCfi(card);
      if (cfi === null) return;
      void view.current?.goTo(cfi);
      registrations.current.onSelectCard(card.id);
    });
    current.registerPageJump(showSection);
    if (current.initialPage !== undefined && current.initialPage >= 1) showSection(current.initialPage);
  }, []);

  const switchRecall = useCallback(() => {
    setRecall((on) => !on);
    setRevealed(new Set());
  }, []);

  const tabRef = useRef(tab);
  tabRef.current = tab;
  const leaveTab = useCallback(
    (next: SidebarTab | null) => {
      if (tabRef.current === 'find' && next !== 'find') view.current?.clearSearch();
      setTab(next);
    },
    [setTab],
  );

  // Find and recall from the keyboard, before other handlers, and from inside the book.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey) return;
      const letter = e.key.toLowerCase();
      if (letter === 'f') {
        e.preventDefault();
        e.stopImmediatePropagation();
        leaveTab('find');
      } else if (letter === 'r') {
        e.preventDefault();
        e.stopImmediatePropagation();
        switchRecall();
      }
    };
    const onFind = () => leaveTab('find');
    window.addEventListener('keydown', onKey, true);
    window.addEventListener(readerEvents.find, onFind);
    window.addEventListener(readerEvents.recall, switchRecall);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener(readerEvents.find, onFind);
      window.removeEventListener(readerEvents.recall, switchRecall);
    };
  }, [leaveTab, switchRecall]);

  // The Library details come from the package, also for a book that then cannot be shown.
  const onBookRead = useCallback(
    (book: FoliateBook, sectionCount: number) => {
      setLayout(bookLayout(book));
      const current = docRef.current;
      void (async () => {
        const cover = current.coverPath === null ? await coverBytes(await book.getCover().catch(() => null)) : null;
        await applyEpubMetadata(current, { metadata: book.metadata, sectionCount, cover }, { updateDocumentMeta, saveDocumentCover, refresh: refreshDocuments });
      })();
    },
    [refreshDocuments],
  );

  const indexOnReady = useEpubIndexOnReady();
  const onReady = useCallback(
    (book: FoliateBook) => {
      setLoaded(true);
      setContents(
        flattenToc(book.toc, (href) => {
          try {
            const index = book.resolveHref(href)?.index ?? -1;
            return index >= 0 ? index : null;
          } catch {
            return null;
          }
        }),
      );
      indexOnReady(docRef.current.id, async () => (await view.current?.extractPages()) ?? []);
    },
    [indexOnReady],
  );

  const onRelocate = useCallback(
    (location: EpubLocation) => {
      setFraction(location.fraction);
      setTocItem(location.tocItem);
      setSection((view.current?.currentSection() ?? 0) + 1);
      trackPosition(epubPosition(location.cfi, location.fraction));
    },
    [trackPosition],
  );

  // False while a selection is read on its own: its offsets are not the section's.
  const followsSections = useRef(true);
  const readSections = (options: ReadAloudOptions) => {
    const handle = view.current;
    const count = handle?.sectionCount() ?? 0;
    if (!handle || count === 0) return;
    followsSections.current = true;
    readAloud.start(
      {
        unitCount: count,
        locale: handle.language() ?? undefined,
        getUnitText: (unit) => shownSectionText(handle, unit - 1),
        // The section on screen stays where the reader has it.
        reveal: (unit) => {
          if (handle.currentSection() !== unit - 1) void handle.revealSection(unit - 1);
        },
      },
      options,
    );
  };
  // From the first sentence of the shown page, not from the start of its section.
  const readOnFromPage = async () => {
    const handle = view.current;
    if (!handle) return;
    const index = handle.currentSection();
    const shown = handle.shownOffset();
    if (shown === null || shown === 0) return readSections({ unit: index + 1 });
    const text = await handle.sectionText(index);
    readSections({ unit: index + 1, charOffset: firstSentenceFrom(text, shown, handle.language() ?? undefined) });
  };
  const readOn = () => void readOnFromPage();
  const chapter = currentChapter(chapters, section);

  const readChapter = (range: { unitStart: number; unitEnd: number }) => readSections({ unit: range.unitStart, endUnit: range.unitEnd });
  const listenSelection = () => {
    const pending = selection;
    if (!pending) return;
    followsSections.current = false;
    setSelection(null);
    readAloud.start(selectionSource(pending.text, view.current?.language() ?? undefined), { unit: 1 });
  };

  const spoken = readAloud.active;
  const spokenOffset = spoken && followsSections.current ? spoken.start : null;
  // Highlighting scrolls to the sentence, so it runs when the sentence changes and once more when
  // its section comes into view (a section still loading has nothing to mark), never on paging.
  const spokenKey = spoken && `${spoken.unit}:${spoken.index}:${spoken.start}:${spoken.text}`;
  const spokenShown = spoken !== null && (!followsSections.current || spoken.unit === section);
  const latestSpoken = useRef(spoken);
  latestSpoken.current = spoken;
  useEffect(() => {
    const sentence = latestSpoken.current;
    if (!sentence) view.current?.clearSpokenHighlight();
    else if (spokenShown) view.current?.highlightSpokenSentence(sentence.text, followsSections.current ? sentence.start : null);
  }, [spokenKey, spokenShown]);

  const markSentence = (index: number) => {
    const color = markerColors[index];
    if (!spoken || !color) return;
    const located = view.current?.sentenceAnchor(spoken.text, spokenOffset);
    if (!located) return;
    rememberMarker(storage, color);
    const anchor = { kind: 'epub' as const, cfi: located.cfi, ...(located.label ? { label: located.label } : {}), quote: { exact: spoken.text } };
    // The flight starts at once, as for a selection; a failure is told afterwards.
    props.onExcerptCreated({ x: window.innerWidth / 2, y: window.innerHeight - 80 }, color);
    createExcerpt.mutate(
      { notebookId, documentId: doc.id, anchor, excerptText: spoken.text, color },
      { onError: (e) => toast.error(`Could not create card: ${errorText(e)}`) },
    );
  };
  const mark = useRef(markSentence);
  mark.current = markSentence;
  useReadAloudKeys(readAloud, { start: readOn, mark: markSentence });
  useEffect(() => {
    const onDigit = (event: Event) => {
      const index = readTtsDigit((event as CustomEvent<unknown>).detail);
      if (index !== null) mark.current(index);
    };
    window.addEventListener(readerEvents.ttsDigit, onDigit);
    return () => window.removeEventListener(readerEvents.ttsDigit, onDigit);
  }, []);

  const onExcerpt = (color: MarkerColor, withNote: boolean, note?: string) => {
    const pending = selection;
    if (!pending) return;
    rememberPopoverExcerpt(storage, color);
    props.onExcerptCreated(pending.popoverAt, color);
    setSelection(null);
    createExcerpt.mutate(
      { notebookId, documentId: doc.id, anchor: pending.anchor, excerptText: pending.text, color, noteMd: note ?? null },
      {
        onSuccess: (card) => {
          if (withNote) openEditor(card, pending.popoverAt);
        },
        onError: (e) => toast.error(`Could not create excerpt: ${errorText(e)}`),
      },
    );
  };

  const onAnnotationClick = useCallback(
    (cfi: string, at: Point) => {
      const shared = cardsAtCfi(cards, cfi);
      if (shared.length === 1) openEditor(shared[0]!, at);
      else if (shared.length > 1) setChooser({ cards: shared, at });
    },
    [cards, openEditor],
  );

  // The page-turn buttons sit the way the pages turn: in a right-to-left book "‹" is the next page.
  const rtl = layout?.rtl ?? false;
  const prevButton = (
    <Button key="prev" variant="ghost" size="sm" aria-label="Previous page" onClick={() => void view.current?.prev()}>
      {rtl ? '›' : '‹'}
    </Button>
  );
  const nextButton = (
    <Button key="next" variant="ghost" size="sm" aria-label="Next page" onClick={() => void view.current?.next()}>
      {rtl ? '‹' : '›'}
    </Button>
  );

  const active = activeEntry(contents, tocItem, section - 1);
  const outline = useMemo(() => outlineEntries(contents, chapters), [contents, chapters]);
  const toggleSidebar = () => leaveTab(tab ? null : contents.length > 0 ? 'contents' : 'excerpts');

  return (
    <div className="reader-pane epub-reader" data-document-id={doc.id} data-reader-kind="epub">
      <div className="epub-toolbar" role="toolbar" aria-label="Reader">
        <Button variant={tab ? 'secondary' : 'ghost'} size="sm" aria-label="Reader sidebar" title="Contents and excerpts" aria-pressed={tab !== null} onClick={toggleSidebar}>
          ☰
        </Button>
        <span className="epub-title" title={doc.title}>
          {doc.title}
        </span>
        {fraction !== null && <BookProgressSlider fraction={fraction} rtl={rtl} onMove={(f) => void view.current?.goToFraction(f)} />}
        <Button
          variant={tab === 'find' ? 'secondary' : 'ghost'}
          size="sm"
          aria-label="Find in document"
          aria-keyshortcuts="Control+F"
          title="Find in document (Ctrl+F)"
          aria-pressed={tab === 'find'}
          onClick={() => leaveTab(tab === 'find' ? null : 'find')}
        >
          Find
        </Button>
        <Button
          variant={recall ? 'secondary' : 'ghost'}
          size="sm"
          aria-label="Recall mode"
          aria-keyshortcuts="Control+R"
          title="Recall mode: excerpts hide until you recall them (Ctrl+R)"
          aria-pressed={recall}
          onClick={switchRecall}
        >
          Recall
        </Button>
        {loaded && (
          <ReadAloudTools
            readAloud={readAloud}
            onReadOn={readOn}
            readOnLabel="Read on from here"
            chapter={chapter && { heading: chapter.heading, onRead: () => readSections({ unit: chapter.pageStart, endUnit: chapter.pageEnd }) }}
          />
        )}
        {!layout?.fixed && <TextLayoutButton bookFlow={bookFlow} />}
        {rtl ? [nextButton, prevButton] : [prevButton, nextButton]}
      </div>
      <div className="epub-body">
        {tab && (
          <ReaderSidebar<EpubSearchMatch>
            tab={tab}
            onTabChange={leaveTab}
            onClose={() => leaveTab(null)}
            outline={outline}
            activeOutlineId={active ? String(active.id) : null}
            onOutlineClick={(entry) => {
              const target = contents[Number(entry.id)];
              if (target?.section === null) toast.warning(brokenContentsLinkNotice(target.href));
              else if (target) void view.current?.goTo(target.href);
            }}
            cards={cards}
            cardTags={cardTags}
            selectedCardId={selectedCardId}
            onCardClick={(card) => {
              const cfi = cardCfi(card);
              if (cfi) void view.current?.goTo(cfi);
              onSelectCard(card.id);
            }}
            runSearch={(q, signal) => view.current?.search(q.trim(), signal) ?? Promise.resolve([])}
            onSearchJump={(m) => void view.current?.goTo(m.cfi)}
            onReadChapter={readAloud.supported ? readChapter : undefined}
            onSummariseChapter={props.onSummariseChapter}
          />
        )}
        <div className="epub-page">
          {error ? (
            <div className="epub-error" role="alert">
              <p className="epub-error-title">This book could not be opened</p>
              <p className="epub-error-text">{error}</p>
            </div>
          ) : (
            <>
              {!loaded && <p className="epub-loading">Opening the book…</p>}
              <EpubView
                ref={view}
                filePath={doc.filePath}
                fileName={doc.fileName}
                initialCfi={initialCfi}
                cards={cards}
                look={look}
                recallMode={recall}
                readAloudActive={readAloud.status !== 'idle'}
                revealedCfis={revealed}
                onReveal={(cfi) => setRevealed((set) => new Set(set).add(cfi))}
                onBookRead={onBookRead}
                onReady={onReady}
                onPlaced={onPlaced}
                onRelocate={onRelocate}
                onSelection={setSelection}
                onAnnotationClick={onAnnotationClick}
                onError={(e) => setError(openFailureText(e))}
                onMissingParts={(missing) => toast.warning(missingPartsNotice(missing))}
                onMalformedSection={(path) => toast.warning(malformedSectionNotice(path))}
              />
            </>
          )}
        </div>
      </div>
      <ReadAloudBar readAloud={readAloud} />
      {selection && (
        <SelectionPopover
          key={selection.anchor.cfi}
          at={selection.popoverAt}
          text={selection.text}
          defaultColor={readDefaultMarker(storage)}
          sourceTitle={doc.title}
          onExcerpt={onExcerpt}
          onDismiss={() => setSelection(null)}
          onListen={readAloud.supported ? listenSelection : undefined}
        />
      )}
      {chooser && (
        <HighlightChooser
          cards={chooser.cards}
          at={chooser.at}
          onChoose={(card) => {
            setChooser(null);
            openEditor(card, chooser.at);
          }}
          onClose={() => setChooser(null)}
        />
      )}
      {editor && (
        <CardEditorDialog
          key={editor.card.id}
          card={editor.card}
          notebookId={notebookId}
          at={editor.at}
          onSave={(changes) => props.onEditCard(editor.card, changes)}
          onDelete={() => {
            closeEditor();
            props.onDeleteCard(editor.card);
          }}
          onClose={closeEditor}
        />
      )}
    </div>
  );
}
