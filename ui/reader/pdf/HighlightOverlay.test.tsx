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

describe('clicks on highlights in recall mode', () => {
  const card = makeCard({ id: 'hid', anchor: `{"kind":"pdf","page":1,"rects":[${box}]}` });

  function pageWith(revealed: ReadonlySet<string>, onReveal = vi.fn(), onCardClick = vi.fn()) {
    const overlay = (ids: ReadonlySet<string>) => (
      <div data-page="1">
        <HighlightOverlay
          pageNumber={1}
          cards={[card]}
          selectedCardId={null}
          rotation={0}
          recallMode
          revealedIds={ids}
          onReveal={onReveal}
          onCardClick={onCardClick}
        />
      </div>
    );
    const view = render(overlay(revealed));
    const page = view.container.querySelector<HTMLElement>('[data-page]')!;
    page.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100, x: 0, y: 0 }) as DOMRect;
    // The middle of the card's box (0.1..0.6 of the page).
    const click = () => page.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 30, clientY: 30 }));
    return { view, page, click, overlay, onReveal, onCardClick };
  }

  it('a click reveals a hidden card, a second one opens it', () => {
    const { view, click, overlay, onReveal, onCardClick } = pageWith(new Set());
    expect(view.container.querySelector('.pdf-highlight.is-hidden')).not.toBeNull();
    click();
    expect(onReveal).toHaveBeenCalledWith(card);
    expect(onCardClick).not.toHaveBeenCalled();
    view.rerender(overlay(new Set([card.id])));
    expect(view.container.querySelector('.pdf-highlight.is-hidden')).toBeNull();
    click();
    expect(onCardClick).toHaveBeenCalledWith(card, { x: 30, y: 30 });
    expect(onReveal).toHaveBeenCalledTimes(1);
  });

  it('a click while text is selected does nothing', () => {
    const { view, click, onReveal, onCardClick } = pageWith(new Set());
    const text = document.createElement('p');
    text.textContent = 'selected words';
    view.container.append(text);
    document.getSelection()!.selectAllChildren(text);
    click();
    document.getSelection()!.removeAllRanges();
    expect(onReveal).not.toHaveBeenCalled();
    expect(onCardClick).not.toHaveBeenCalled();
  });
});
