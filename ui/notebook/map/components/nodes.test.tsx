import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { type NodeProps, ReactFlowProvider } from '@xyflow/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Card } from '../../../shell/bridge/types';
import { makeCard } from '../../../testSupport/cards';
import { nextPaint } from '../../../kit/model/nextPaint';
import type { CardNodeData, FrameNodeData } from '../model/scene';
import { CardNode, type CardFlowNode } from './CardNode';
import { FrameNode, type FrameFlowNode } from './FrameNode';

function nodeProps<N extends CardFlowNode | FrameFlowNode>(type: N['type'], data: N['data'], extra: Partial<NodeProps<N>> = {}) {
  return {
    id: 'n',
    type,
    data,
    selected: false,
    dragging: false,
    zIndex: 0,
    selectable: true,
    deletable: true,
    draggable: true,
    isConnectable: true,
    positionAbsoluteX: 0,
    positionAbsoluteY: 0,
    ...extra,
  } as NodeProps<N>;
}

function cardData(card: Card, fields: Partial<CardNodeData> = {}): CardNodeData {
  return {
    card,
    density: 'standard',
    hasChildren: false,
    imagesDir: '/data/images',
    tags: [],
    sourceTitle: null,
    dimmed: false,
    isEditing: false,
    onToggleCollapse: vi.fn(),
    onPeek: vi.fn(),
    onCommitEdit: vi.fn(),
    ...fields,
  };
}

const renderCard = (data: CardNodeData, selected = false) =>
  render(
    <ReactFlowProvider>
      <div onClick={outerClick}>
        <CardNode {...nodeProps<CardFlowNode>('card', data, { selected })} />
      </div>
    </ReactFlowProvider>,
  );
const outerClick = vi.fn();
const nextFrame = () => act(() => nextPaint());

/** Text heights by content: a paragraph or block holding "long" is taller than its 60 px box. */
function textHeights() {
  const reads: number[] = [];
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    reads.push(document.querySelectorAll('[data-testid="card-node"]').length);
    return this.textContent?.includes('long') ? 200 : 40;
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(60);
  return reads;
}
const peekOf = (title: string) =>
  within(screen.getByText(title).closest<HTMLElement>('[data-testid="card-node"]')!).queryByRole('button', { name: 'Show the whole card' });

afterEach(() => {
  vi.restoreAllMocks();
  outerClick.mockClear();
});

describe('CardNode', () => {
  it('an image-only card shows its image through the local-file address, no "Untitled card"', () => {
    renderCard(cardData(makeCard({ id: 'c', excerptImage: 'snap 1.png' })));
    const img = screen.getByTestId('card-node').querySelector('img')!;
    expect(img.getAttribute('src')).toBe('/asset/data/images/snap%201.png');
    expect(img.getAttribute('draggable')).toBe('false');
    expect(screen.queryByText('Untitled card')).toBeNull();
  });

  it('shows source line and tag chips outside compact, and marks dimmed only when not selected', () => {
    const data = cardData(makeCard({ id: 'c', displayTitle: 'Title' }), { sourceTitle: 'A book', tags: ['law', 'week 2'], dimmed: true });
    const { unmount } = renderCard(data);
    expect(screen.getByText('A book')).toBeTruthy();
    expect(screen.getByText('#law')).toBeTruthy();
    expect(screen.getByTestId('card-node').className).toContain('is-dimmed');
    unmount();
    renderCard(data, true);
    expect(screen.getByTestId('card-node').className).not.toContain('is-dimmed');
  });

  it.each([
    { name: 'clamped text shows "Show the whole card"', scrollHeight: 200, want: true },
    { name: 'text that fits does not', scrollHeight: 40, want: false },
  ])('$name', async ({ scrollHeight, want }) => {
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(scrollHeight);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(60);
    const data = cardData(makeCard({ id: 'c', excerptText: 'words '.repeat(80) }));
    renderCard(data);
    await nextFrame();
    const peek = screen.queryByRole('button', { name: 'Show the whole card' });
    expect(!!peek).toBe(want);
    if (peek) {
      fireEvent.click(peek, { clientX: 40, clientY: 50 });
      expect(data.onPeek).toHaveBeenCalledWith(data.card, { x: 40, y: 50 });
      expect(outerClick).not.toHaveBeenCalled();
    }
  });

  it('cards drawn together have their texts read in the next frame, once all of them are in the page', async () => {
    const reads = textHeights();
    const cards = [
      makeCard({ id: 'a', displayTitle: 'First', excerptText: 'a long passage' }),
      makeCard({ id: 'b', displayTitle: 'Second', excerptText: 'short' }),
      makeCard({ id: 'c', displayTitle: 'Third', excerptText: 'another long one' }),
    ];
    render(
      <ReactFlowProvider>
        {cards.map((card) => (
          <CardNode key={card.id} {...nodeProps<CardFlowNode>('card', cardData(card))} />
        ))}
      </ReactFlowProvider>,
    );
    // Drawing the cards reads nothing: a read there would lay the page out once per card.
    expect(reads).toEqual([]);
    await nextFrame();
    expect(reads.length).toBeGreaterThan(0);
    expect(new Set(reads)).toEqual(new Set([3]));
    expect([peekOf('First'), peekOf('Second'), peekOf('Third')].map(Boolean)).toEqual([true, false, true]);
  });

  it('the mark follows the text: a card whose text grows long gains it, one made short again loses it', async () => {
    textHeights();
    const card = makeCard({ id: 'c', displayTitle: 'Card', excerptText: 'short' });
    const view = renderCard(cardData(card));
    await nextFrame();
    expect(peekOf('Card')).toBeNull();
    const rerender = (excerptText: string) =>
      view.rerender(
        <ReactFlowProvider>
          <div onClick={outerClick}>
            <CardNode {...nodeProps<CardFlowNode>('card', cardData({ ...card, excerptText }))} />
          </div>
        </ReactFlowProvider>,
      );
    rerender('now a long passage');
    await nextFrame();
    expect(peekOf('Card')).not.toBeNull();
    rerender('short again');
    await nextFrame();
    expect(peekOf('Card')).toBeNull();
  });

  it('is read again once the web fonts have loaded; a card gone meanwhile is not read again', async () => {
    let fontsLoaded = () => {};
    const ready = new Promise<void>((done) => (fontsLoaded = done));
    Object.defineProperty(document, 'fonts', { configurable: true, value: { ready } });
    try {
      let tall = false;
      const read: string[] = [];
      vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
        read.push(this.textContent ?? '');
        return tall ? 200 : 40;
      });
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(60);
      const alone = (title: string) =>
        render(
          <ReactFlowProvider>
            <CardNode {...nodeProps<CardFlowNode>('card', cardData(makeCard({ id: title, displayTitle: title })))} />
          </ReactFlowProvider>,
        );
      renderCard(cardData(makeCard({ id: 'c', displayTitle: 'Card' })));
      alone('Early').unmount();
      const late = alone('Late');
      await nextFrame();
      expect(peekOf('Card')).toBeNull();
      expect(read.some((text) => text.includes('Late'))).toBe(true);
      late.unmount();
      const before = read.length;
      // The loaded font sets the text taller than its box.
      tall = true;
      await act(async () => {
        fontsLoaded();
        await ready;
      });
      await nextFrame();
      expect(peekOf('Card')).not.toBeNull();
      expect(read.filter((text) => text.includes('Early'))).toEqual([]);
      expect(read.slice(before).filter((text) => text.includes('Late'))).toEqual([]);
    } finally {
      delete (document as { fonts?: unknown }).fonts;
    }
  });

  it('shows no mark while the title is typed, and reads the text again when typing ends', async () => {
    textHeights();
    const card = makeCard({ id: 'c', displayTitle: 'Card', excerptText: 'a long passage' });
    const view = renderCard(cardData(card));
    await nextFrame();
    expect(peekOf('Card')).not.toBeNull();
    const show = (isEditing: boolean) =>
      view.rerender(
        <ReactFlowProvider>
          <CardNode {...nodeProps<CardFlowNode>('card', cardData(card, { isEditing }))} />
        </ReactFlowProvider>,
      );
    show(true);
    await nextFrame();
    expect(screen.queryByRole('button', { name: 'Show the whole card' })).toBeNull();
    show(false);
    await nextFrame();
    expect(peekOf('Card')).not.toBeNull();
  });

  it('the collapse control reads by state and does not reach the node', () => {
    const data = cardData(makeCard({ id: 'c', collapsed: true }), { hasChildren: true });
    renderCard(data);
    fireEvent.click(screen.getByRole('button', { name: 'Expand subtree' }));
    expect(data.onToggleCollapse).toHaveBeenCalledWith(data.card);
    expect(outerClick).not.toHaveBeenCalled();
  });

  it('Enter in the title field and then leaving it commits once, with mode sibling', async () => {
    const data = cardData(makeCard({ id: 'c', displayTitle: 'Old' }), { isEditing: true });
    renderCard(data);
    const field = screen.getByRole('textbox', { name: 'Card title' }) as HTMLTextAreaElement;
    await act(() => new Promise(requestAnimationFrame));
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);
    fireEvent.change(field, { target: { value: 'New title' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    expect(data.onCommitEdit).toHaveBeenCalledTimes(1);
    expect(data.onCommitEdit).toHaveBeenCalledWith(data.card, 'New title', 'sibling');
  });

  it('an Enter that confirms a composition commits nothing', () => {
    const data = cardData(makeCard({ id: 'c' }), { isEditing: true });
    renderCard(data);
    const field = screen.getByRole('textbox', { name: 'Card title' });
    fireEvent.change(field, { target: { value: '日本' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(data.onCommitEdit).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(data.onCommitEdit).toHaveBeenCalledExactlyOnceWith(data.card, '日本', 'sibling');
  });

  it('after Shift+Tab the edit goes on: Escape and then leaving commit the title once more', () => {
    const data = cardData(makeCard({ id: 'c', displayTitle: 'Same' }), { isEditing: true });
    renderCard(data);
    const field = screen.getByRole('textbox', { name: 'Card title' });
    fireEvent.keyDown(field, { key: 'Tab', shiftKey: true });
    fireEvent.change(field, { target: { value: 'Typed after' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.blur(field);
    expect(vi.mocked(data.onCommitEdit).mock.calls.map(([, text, mode]) => [text, mode])).toEqual([
      ['Same', 'outdent'],
      ['Typed after', 'none'],
    ]);
  });

  it('leaving the field without a key commits with mode none', () => {
    const data = cardData(makeCard({ id: 'c' }), { isEditing: true, density: 'compact' });
    renderCard(data);
    const field = screen.getByRole('textbox', { name: 'Card title' });
    expect(field.getAttribute('rows')).toBe('1');
    expect(field.getAttribute('maxlength')).toBe('160');
    fireEvent.blur(field);
    expect(data.onCommitEdit).toHaveBeenCalledWith(data.card, '', 'none');
  });
});

describe('FrameNode', () => {
  const group = makeCard({ id: 'g', isGroup: true, displayTitle: 'Chapter 1' });
  const frameData = (): FrameNodeData => ({
    card: group,
    memberCount: 3,
    minWidth: 284,
    minHeight: 318,
    onToggleCollapse: vi.fn(),
    onResize: vi.fn(),
    onFitToContent: vi.fn(),
  });
  const renderFrame = (data: FrameNodeData, width: number, height: number) =>
    render(
      <ReactFlowProvider>
        <div onClick={outerClick}>
          <FrameNode {...nodeProps<FrameFlowNode>('frame', data, { width, height })} />
        </div>
      </ReactFlowProvider>,
    );

  it.each([
    { name: 'at minimum + 24: no Fit', width: 308, want: false },
    { name: 'one pixel more: Fit', width: 309, want: true },
  ])('$name', ({ width, want }) => {
    const data = frameData();
    renderFrame(data, width, 318);
    expect(screen.getByText('Chapter 1')).toBeTruthy();
    expect(screen.getByText('3')).toBeTruthy();
    const fit = screen.queryByRole('button', { name: 'Fit frame to its cards' });
    expect(!!fit).toBe(want);
    if (fit) {
      fireEvent.click(fit);
      expect(data.onFitToContent).toHaveBeenCalledWith(group);
      expect(outerClick).not.toHaveBeenCalled();
    }
  });

  it('"Collapse group" reports the group and does not reach the frame', () => {
    const data = frameData();
    renderFrame(data, 284, 318);
    fireEvent.click(screen.getByRole('button', { name: 'Collapse group' }));
    expect(data.onToggleCollapse).toHaveBeenCalledWith(group);
    expect(outerClick).not.toHaveBeenCalled();
  });
});
