import type { CSSProperties } from 'react';
import { BookIcon } from '../../kit/components/icons';
import { MarkdownView } from '../../kit/components/MarkdownView';
import { cardTitle } from '../../kit/model/cardTitle';
import { markerVar } from '../../cards/components/MarkerDot';
import { excerptImagePath } from '../../cards/model/cards';
import { assetUrl } from '../../shell/bridge/invoke';
import type { Card } from '../../shell/bridge/types';
import { excerptCue } from '../model/display';

export interface ReviewCardViewProps {
  card: Card;
  source: string | null;
  imagesDir: string | null;
  revealed: boolean;
  onReveal: () => void;
  onJump: () => void;
}

/** One card: the prompt, then the excerpt once revealed. */
export function ReviewCardView({ card, source, imagesDir, revealed, onReveal, onJump }: ReviewCardViewProps) {
  const image = excerptImagePath(imagesDir, card.excerptImage);
  return (
    <article className="review-card" aria-label="Card under review">
      <div className="review-prompt">
        {source && (
          <p className="review-source">
            <BookIcon /> {source}
          </p>
        )}
        <Prompt card={card} />
      </div>
      {revealed ? (
        <div className="review-answer">
          {image && <img className="review-image" src={assetUrl(image)} alt="Excerpt" />}
          {card.excerptText && (
            <blockquote className="review-excerpt" style={{ '--review-marker': markerVar(card.color) } as CSSProperties}>
              {card.excerptText}
            </blockquote>
          )}
          <button type="button" className="review-jump" onClick={onJump}>
            Jump to source
          </button>
        </div>
      ) : (
        <button type="button" className="review-reveal" onClick={onReveal}>
          Press Space or click to reveal
        </button>
      )}
    </article>
  );
}

function Prompt({ card }: { card: Card }) {
  const hasTitle = !!card.displayTitle?.trim();
  const hasNote = !!card.noteMd?.trim();
  if (!hasTitle && !hasNote) {
    const cue = excerptCue(card.excerptText);
    return cue ? (
      <>
        <p className="review-cue">{cue}</p>
        <p className="review-muted">Recall how it continues</p>
      </>
    ) : (
      <p className="review-cue">Recall this excerpt, then reveal to check yourself</p>
    );
  }
  return (
    <>
      {hasTitle && <h2 className="review-title">{cardTitle(card)}</h2>}
      {hasNote && <MarkdownView source={card.noteMd ?? ''} className={hasTitle ? 'review-note is-small' : 'review-note'} />}
    </>
  );
}
