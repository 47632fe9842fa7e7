// The panes the workspace fills and what it hands each. Until a pane's own screen is built its slot
// shows that pane's empty state; the page passes every prop already.
import { BookIcon } from '../../kit/components/icons';
import type { Card, CardLink, Citation, Document } from '../../shell/bridge/types';
import type { CardUpdate } from '../../shell/bridge/cards';

export { ReaderPane } from '../../reader/ReaderPane';

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface ChapterBinding {
  title: string;
  unitStart: number;
  unitEnd: number;
}

export interface SummaryRequest extends ChapterBinding {
  at: number;
}

export type CardJump = (card: Card) => void;
export type PageJump = (page: number) => void;

export interface ReaderPaneProps {
  notebookId: string;
  document: Document;
  cards: Card[];
  selectedCardId: string | null;
  initialPage?: number;
  onExcerptCreated: (point: ScreenPoint, color: string) => void;
  onSelectCard: (id: string | null) => void;
  onEditCard: (card: Card, patch: Omit<CardUpdate, 'id'>) => void;
  onDeleteCard: (card: Card) => void;
  registerJump: (jump: CardJump) => void;
  registerPageJump: (jump: PageJump) => void;
  onSummariseChapter: (binding: ChapterBinding) => void;
}

export interface MapCanvasProps {
  notebookId: string;
  notebookTitle: string;
  cards: Card[];
  links: CardLink[];
  selectedCardId: string | null;
  onSelectCard: (id: string | null) => void;
  onOpenSource: (card: Card) => void;
}

export interface AssistantPanelProps {
  notebookId: string;
  documentId: string | null;
  documentTitle: string | null;
  onCitationJump: (citation: Pick<Citation, 'documentId' | 'pageStart'>) => void;
  summaryRequest: SummaryRequest | null;
}

export function PaneEmpty({ title, text }: { title: string; text: string }) {
  return (
    <div className="pane-empty" role="status">
      <BookIcon width={28} height={28} aria-hidden="true" />
      <p className="pane-empty-title">{title}</p>
      <p className="pane-empty-text">{text}</p>
    </div>
  );
}

/** The assistant of the Ask tab. */
export function AssistantPanel({ documentTitle }: AssistantPanelProps) {
  return (
    <PaneEmpty
      title="Ask your sources"
      text={documentTitle ? `Questions about “${documentTitle}” are answered here.` : 'Questions about this notebook are answered here.'}
    />
  );
}
