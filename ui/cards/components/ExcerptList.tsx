import { type CSSProperties, useMemo } from 'react';
import { cardTitle } from '../../kit/model/cardTitle';
import { cn } from '../../kit/model/cn';
import { markdownToPlainText } from '../../kit/model/markdown';
import { useImagesDir } from '../../shell/bridge/documents';
import { assetUrl } from '../../shell/bridge/invoke';
import type { Card, CardTag } from '../../shell/bridge/types';
import { excerptImagePath } from '../model/cards';
import { anchorLabel, excerptOrder, excerptSections, tagNamesByCard } from '../model/cards';
import { markerVar, TagChips } from './MarkerDot';
import './cards.css';

export interface ExcerptListProps {
  cards: readonly Card[];
  cardTags: readonly CardTag[];
  documents?: ReadonlyArray<{ id: string; title: string }>;
  selectedCardId: string | null;
  onCardClick: (card: Card) => void;
}

/** Every excerpt card in reading order, in sections by source when the notebook has several. */
export function ExcerptList({ cards, cardTags, documents, selectedCardId, onCardClick }: ExcerptListProps) {
  const imagesDir = useImagesDir().data ?? null;
  const tags = useMemo(() => tagNamesByCard(cardTags), [cardTags]);
  const sections = useMemo(() => excerptSections(cards, documents), [cards, documents]);
  const flat = useMemo(() => (sections ? [] : excerptOrder(cards)), [sections, cards]);

  if (cards.length === 0) {
    return (
      <div className="excerpts-empty">
        <span className="excerpts-empty-icon" aria-hidden="true">
          ❝
        </span>
        <p>Select text in the document to create your first excerpt</p>
      </div>
    );
  }
  const entry = (card: Card) => (
    <ExcerptEntry
      key={card.id}
      card={card}
      tags={tags.get(card.id) ?? []}
      imagesDir={imagesDir}
      selected={card.id === selectedCardId}
      onClick={onCardClick}
    />
  );
  return (
    <div className="excerpts">
      {sections
        ? sections.map((section) => (
            <section key={section.documentId ?? 'notes'} className="excerpts-section" aria-label={section.title}>
              <header className="excerpts-section-header">
                <span className="excerpts-section-title">{section.title}</span>
                <span className="excerpts-section-count">{section.cards.length}</span>
              </header>
              {section.cards.map(entry)}
            </section>
          ))
        : flat.map(entry)}
    </div>
  );
}

interface ExcerptEntryProps {
  card: Card;
  tags: string[];
  imagesDir: string | null;
  selected: boolean;
  onClick: (card: Card) => void;
}

function ExcerptEntry({ card, tags, imagesDir, selected, onClick }: ExcerptEntryProps) {
  const image = excerptImagePath(imagesDir, card.excerptImage);
  const note = card.noteMd ? markdownToPlainText(card.noteMd) : '';
  const excerpt = card.excerptText?.trim() ?? '';
  return (
    <button
      type="button"
      className={cn('excerpt', selected && 'is-selected')}
      style={{ '--card-marker': markerVar(card.color) } as CSSProperties}
      aria-pressed={selected}
      data-card-id={card.id}
      onClick={() => onClick(card)}
    >
      {card.displayTitle?.trim() && <span className="excerpt-title">{cardTitle(card)}</span>}
      {image && <img className="excerpt-image" src={assetUrl(image)} alt="Area excerpt" loading="lazy" />}
      {excerpt && <span className="excerpt-text">{excerpt}</span>}
      {note && <span className="excerpt-note">{note}</span>}
      <span className="excerpt-meta">
        <span>{anchorLabel(card)}</span>
        <TagChips names={tags} />
      </span>
    </button>
  );
}
