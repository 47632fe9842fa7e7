// What the reader pane takes from the page that shows it.
import type { ScreenPoint } from '../cards/components/CardPopover';
import type { CardUpdate } from '../shell/bridge/cards';
import type { Card, ChapterBinding, Document } from '../shell/bridge/types';

export type CardJump = (card: Card) => void;
export type PageJump = (page: number) => void;

export interface ReaderPaneProps {
  notebookId: string;
  document: Document;
  cards: Card[];
  selectedCardId: string | null;
  initialPage?: number;
  /** Words to find and mark on `initialPage` (the words a search hit found). */
  initialFind?: string;
  onExcerptCreated: (point: ScreenPoint, color: string) => void;
  onSelectCard: (id: string | null) => void;
  onEditCard: (card: Card, patch: Omit<CardUpdate, 'id'>) => void;
  onDeleteCard: (card: Card) => void;
  registerJump: (jump: CardJump) => void;
  registerPageJump: (jump: PageJump) => void;
  onSummariseChapter: (binding: ChapterBinding) => void;
}
