import { markdownToPlainText } from './markdown';

export interface TitledCard {
  displayTitle: string | null;
  noteMd: string | null;
  excerptText: string | null;
  isGroup: boolean;
}

/** The text a card is listed and labelled under. The note comes before the excerpt. */
export function cardTitle(card: TitledCard | null | undefined): string {
  if (!card) return 'Untitled card';
  const title = card.displayTitle?.trim() ?? '';
  if (title !== '') return title;
  if (card.noteMd) {
    const note = markdownToPlainText(card.noteMd);
    if (note !== '') return note;
  }
  const excerpt = card.excerptText?.trim() ?? '';
  if (excerpt !== '') return excerpt;
  return card.isGroup ? 'Group' : 'Untitled card';
}
