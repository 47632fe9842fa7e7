import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../testSupport/cards';
import { HighlightOverlay } from './HighlightOverlay';

const box = '{"x":0.1,"y":0.1,"w":0.5,"h":0.5}';
const cards = [
  makeCard({ id: 'under', anchor: `{"kind":"pdf","page":1,"rects":[${box}]}` }),
  makeCard({ id: 'lasso', anchor: `{"kind":"pdf","page":1,"rects":[${box}],"polygon":[{"x":0.1,"y":0.1},{"x":0.6,"y":0.1},{"x":0.3,"y":0.6}]}` }),
  makeCard({ id: 'over', anchor: `{"kind":"pdf","page":1,"rects":[${box}]}` }),
];

describe('HighlightOverlay', () => {
  it('paints in card order, outlines among the boxes, so the card on top is the one a click takes', () => {
    const { container } = render(
      <div data-page="1">
        <HighlightOverlay
          pageNumber={1}
          cards={cards}
          selectedCardId={null}
          rotation={0}
          recallMode={false}
          revealedIds={new Set()}
          onReveal={vi.fn()}
          onCardClick={vi.fn()}
        />
      </div>,
    );
    const painted = [...container.querySelectorAll('[data-card-id]')].map((e) => e.getAttribute('data-card-id'));
    expect(painted).toEqual(['under', 'lasso', 'over']);
  });
});
