import { excerptImagePath } from '../../../cards/model/cards';
import { markdownToPlainText } from '../../../kit/model/markdown';
import type { Card } from '../../../shell/bridge/types';
import type { CommitMode } from './scene';
import type { Density } from './layout';

/** Inner box of a card node per density (the layout's node size) with its inner spacing. */
export const cardNodeBox: Record<Density, { width: number; height: number; padding: number }> = {
  compact: { width: 200, height: 60, padding: 8 },
  standard: { width: 248, height: 128, padding: 12 },
  study: { width: 288, height: 176, padding: 14 },
};

/** Highest an area image is drawn, by density (not drawn in compact). */
export const imageMaxHeight = (density: Density) => (density === 'study' ? 64 : 48);

export type TextBlockKind = 'heading' | 'note' | 'excerpt' | 'untitled';

export interface TextBlock {
  kind: TextBlockKind;
  text: string;
  /** Lines shown before the text is clamped; 0 for no clamp. */
  lines: number;
  fontPx: number;
  /** Muted and set apart from a heading above it. */
  muted: boolean;
}

export interface CardNodeContent {
  blocks: TextBlock[];
  showImage: boolean;
  showSource: boolean;
  showTags: boolean;
}

// Lines for the note under a title and for the excerpt, by density, image shown and heading above.
const bodyLines: Record<'standard' | 'study', [noImage: [number, number], image: [number, number]]> = {
  standard: [
    [4, 2],
    [3, 1],
  ],
  study: [
    [6, 4],
    [4, 2],
  ],
};

function bodyLineCount(density: 'standard' | 'study', image: boolean, headingAbove: boolean, source: boolean): number {
  const lines = bodyLines[density][image ? 1 : 0][headingAbove ? 1 : 0];
  return Math.max(1, lines - (source ? 1 : 0));
}

/** What a card node shows, in order, and how many lines each text may take. */
export function cardNodeContent(
  card: Pick<Card, 'displayTitle' | 'noteMd' | 'excerptText' | 'excerptImage'>,
  density: Density,
  { imagesDir, sourceTitle, tagCount }: { imagesDir: string | null; sourceTitle: string | null; tagCount: number },
): CardNodeContent {
  const h = card.displayTitle?.trim() ?? '';
  const g = card.noteMd ? markdownToPlainText(card.noteMd) : '';
  const x = card.excerptText?.trim() ?? '';
  const compact = density === 'compact';
  const showImage = !compact && excerptImagePath(imagesDir, card.excerptImage) !== null;
  const showSource = !compact && sourceTitle !== null && sourceTitle !== '';
  const blocks: TextBlock[] = [];

  if (h !== '') {
    blocks.push({ kind: 'heading', text: h, lines: 2, fontPx: compact ? 11.5 : 12.5, muted: false });
  } else if (g !== '') {
    const lines = density === 'study' ? Math.max(1, (showImage ? 3 : 4) - (showSource ? 1 : 0)) : 2;
    blocks.push({ kind: 'heading', text: g, lines, fontPx: compact ? 11.5 : 12.5, muted: false });
  }
  if (!compact) {
    const wide = density as 'standard' | 'study';
    if (h !== '' && g !== '') {
      blocks.push({
        kind: 'note',
        text: g,
        lines: bodyLineCount(wide, showImage, true, showSource),
        fontPx: density === 'study' ? 12 : 11.5,
        muted: true,
      });
    }
    if (x !== '') {
      const headingAbove = h !== '' || g !== '';
      blocks.push({
        kind: 'excerpt',
        text: x,
        lines: bodyLineCount(wide, showImage, headingAbove, showSource),
        fontPx: 12,
        muted: headingAbove,
      });
    }
  } else if (x !== '' && h === '' && g === '') {
    blocks.push({ kind: 'excerpt', text: x, lines: 2, fontPx: 11, muted: false });
  }
  if (h === '' && g === '' && x === '' && !showImage) {
    blocks.push({ kind: 'untitled', text: 'Untitled card', lines: 0, fontPx: compact ? 11.5 : 12.5, muted: false });
  }
  return { blocks, showImage, showSource, showTags: !compact && tagCount > 0 };
}

/** The commit a key press in the title field asks for, or null for an ordinary key. */
export function commitModeForKey(key: string, shiftKey: boolean): CommitMode | null {
  if (key === 'Enter' && !shiftKey) return 'sibling';
  if (key === 'Tab') return shiftKey ? 'outdent' : 'child';
  if (key === 'Escape') return 'none';
  return null;
}

/** One edit's commits: a plain commit (mode none) after any earlier commit of the same edit is dropped. */
export class CommitGuard {
  private committed = false;

  reset(): void {
    this.committed = false;
  }

  /** Whether this commit goes through; every commit that goes through sets the guard. */
  admit(mode: CommitMode): boolean {
    if (mode === 'none' && this.committed) return false;
    this.committed = true;
    return true;
  }
}
