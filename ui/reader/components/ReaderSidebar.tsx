import { type ReactNode, useEffect, useRef } from 'react';
import { CloseIcon } from '../../kit/components/icons';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/components/Tabs';
import { cn } from '../../kit/model/cn';
import { ExcerptList } from '../../cards/components/ExcerptList';
import type { Card, CardTag } from '../../shell/bridge/types';
import type { FindResult } from '../model/find';
import type { SidebarTab } from '../model/sidebarTab';
import { FindInDocument } from './FindInDocument';
import { scrollWithin } from './scrollWithin';
import './reader.css';

export interface OutlineChapter {
  title: string;
  unitStart: number;
  unitEnd: number;
}

export interface SidebarOutlineEntry {
  id: string;
  label: string;
  depth: number;
  /** Shown at the right of the row, e.g. the page number. */
  meta?: string;
  chapter?: OutlineChapter;
}

export interface ReaderSidebarProps<R extends FindResult> {
  tab: SidebarTab;
  onTabChange: (tab: SidebarTab) => void;
  onClose: () => void;
  outline: readonly SidebarOutlineEntry[];
  activeOutlineId: string | null;
  onOutlineClick: (entry: SidebarOutlineEntry) => void;
  cards: readonly Card[];
  cardTags: readonly CardTag[];
  selectedCardId: string | null;
  onCardClick: (card: Card) => void;
  runSearch: (query: string, signal: AbortSignal) => Promise<R[]>;
  onSearchJump: (result: R) => void;
  onReadChapter?: (chapter: OutlineChapter) => void;
  onSummariseChapter?: (chapter: OutlineChapter) => void;
  /** Page thumbnails shown under the contents, when the reader has them; they scroll by themselves. */
  renderThumbnails?: () => ReactNode;
}

const isTab = (value: string): value is SidebarTab => value === 'contents' || value === 'excerpts' || value === 'find';

/** The reader's left panel: contents, the document's excerpts and find in document. */
export function ReaderSidebar<R extends FindResult>(props: ReaderSidebarProps<R>) {
  const { tab, onTabChange, onClose } = props;
  return (
    <aside className="reader-sidebar" aria-label="Reader sidebar">
      <Tabs value={tab} onValueChange={(v) => isTab(v) && onTabChange(v)} className="reader-sidebar-tabs">
        <div className="reader-sidebar-head">
          <TabsList variant="line">
            <TabsTrigger value="contents">Contents</TabsTrigger>
            <TabsTrigger value="excerpts">Excerpts</TabsTrigger>
            <TabsTrigger value="find">Find</TabsTrigger>
          </TabsList>
          <button type="button" className="reader-sidebar-close" aria-label="Close reader sidebar" onClick={onClose}>
            <CloseIcon aria-hidden="true" />
          </button>
        </div>
        {props.renderThumbnails ? (
          <TabsContent value="contents" className="reader-sidebar-body has-thumbnails">
            <div className="reader-sidebar-outline kit-still-scroll">
              <ContentsList {...props} />
            </div>
            <h3 className="reader-sidebar-section">Pages</h3>
            {props.renderThumbnails()}
          </TabsContent>
        ) : (
          <TabsContent value="contents" className="reader-sidebar-body kit-still-scroll">
            <ContentsList {...props} />
          </TabsContent>
        )}
        <TabsContent value="excerpts" className="reader-sidebar-body kit-still-scroll">
          <ExcerptList cards={props.cards} cardTags={props.cardTags} selectedCardId={props.selectedCardId} onCardClick={props.onCardClick} />
        </TabsContent>
        <TabsContent value="find" className="reader-sidebar-body kit-still-scroll">
          <FindInDocument runSearch={props.runSearch} onJump={props.onSearchJump} embedded />
        </TabsContent>
      </Tabs>
    </aside>
  );
}

type ContentsProps = Pick<
  ReaderSidebarProps<FindResult>,
  'outline' | 'activeOutlineId' | 'onOutlineClick' | 'onReadChapter' | 'onSummariseChapter'
>;

function ContentsList({ outline, activeOutlineId, onOutlineClick, onReadChapter, onSummariseChapter }: ContentsProps) {
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (activeOutlineId === null) return;
    const rows = list.current?.querySelectorAll<HTMLElement>('[data-outline-id]') ?? [];
    const row = [...rows].find((r) => r.dataset.outlineId === activeOutlineId);
    const scroller = list.current?.closest<HTMLElement>('.reader-sidebar-outline, .reader-sidebar-body');
    if (row && scroller) scrollWithin(scroller, row, 'nearest');
  }, [activeOutlineId]);

  if (outline.length === 0) return <p className="reader-sidebar-empty">This source has no table of contents</p>;
  return (
    <ul ref={list} className="outline-list" aria-label="Contents">
      {outline.map((entry) => {
        const active = entry.id === activeOutlineId;
        const { chapter } = entry;
        return (
          <li key={entry.id} className={cn('outline-row', active && 'is-active')} data-outline-id={entry.id}>
            <button
              type="button"
              className="outline-entry"
              style={{ paddingLeft: 8 + 14 * entry.depth }}
              aria-current={active ? 'true' : undefined}
              onClick={() => onOutlineClick(entry)}
            >
              <span className="outline-label">{entry.label}</span>
              {entry.meta !== undefined && <span className="outline-meta">{entry.meta}</span>}
            </button>
            {chapter && (onReadChapter || onSummariseChapter) && (
              <span className="outline-actions">
                {onReadChapter && (
                  <button
                    type="button"
                    title="Read this chapter aloud"
                    aria-label={`Read “${chapter.title}” aloud`}
                    onClick={() => onReadChapter(chapter)}
                  >
                    ▶
                  </button>
                )}
                {onSummariseChapter && (
                  <button
                    type="button"
                    title="Summarise this chapter"
                    aria-label={`Summarise “${chapter.title}”`}
                    onClick={() => onSummariseChapter(chapter)}
                  >
                    ∑
                  </button>
                )}
              </span>
            )}
          </li>
        );
      })}
    </ul>
  );
}
