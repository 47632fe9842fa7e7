import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { InboxPanel } from './InboxPanel';
import { OutlinePanel, type OutlinePanelProps } from './OutlinePanel';

describe('InboxPanel', () => {
  it('counts inbox cards without groups, and marks one organized', async () => {
    const cards = [
      makeCard({ id: 'g', isGroup: true, inInbox: true }),
      makeCard({ id: 'x', inInbox: true, displayTitle: 'Fresh' }),
      makeCard({ id: 'y' }),
    ];
    const onMarkOrganized = vi.fn();
    render(<InboxPanel cards={cards} selectedCardId={null} compact={false} onSelect={vi.fn()} onOrganize={vi.fn()} onMarkOrganized={onMarkOrganized} />);
    fireEvent.click(screen.getByRole('button', { name: 'Inbox, 1 unorganized cards' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Mark “Fresh” organized' }));
    expect(onMarkOrganized).toHaveBeenCalledWith(cards[1]);
  });

  it('an empty inbox says so', async () => {
    render(<InboxPanel cards={[]} selectedCardId={null} compact onSelect={vi.fn()} onOrganize={vi.fn()} onMarkOrganized={vi.fn()} />);
    const button = screen.getByRole('button', { name: 'Inbox, 0 unorganized cards' });
    expect(button.textContent).toBe('');
    fireEvent.click(button);
    expect(await screen.findByText('Inbox clear')).toBeTruthy();
  });
});

describe('OutlinePanel', () => {
  // The list is virtualised: give its scroller a size, as a laid-out page would.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(560);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(288);
  });
  afterEach(() => vi.restoreAllMocks());

  const cards = [
    makeCard({ id: 'r', displayTitle: 'Root', sortOrder: 0 }),
    makeCard({ id: 'a', parentCardId: 'r', displayTitle: 'Child' }),
    makeCard({ id: 'z', displayTitle: 'Loose', sortOrder: 1, documentId: 'd' }),
  ];
  const props = (): OutlinePanelProps => ({
    cards,
    selectedCardId: 'a',
    focusCardId: null,
    busy: false,
    onSelect: vi.fn(),
    onOpenSource: vi.fn(),
    onToggleCollapse: vi.fn(),
    onMove: vi.fn(),
    onIndent: vi.fn(),
    onOutdent: vi.fn(),
    onDelete: vi.fn(),
    onClose: vi.fn(),
  });

  it('rows carry level, selection and expansion; keys and the toggle report to the host', () => {
    const p = props();
    render(<OutlinePanel {...p} />);
    const rows = screen.getAllByRole('treeitem');
    expect(rows.map((r) => [r.dataset.outlineId, r.getAttribute('aria-level'), r.getAttribute('aria-expanded')])).toEqual([
      ['r', '1', 'true'],
      ['a', '2', null],
      ['z', '1', null],
    ]);
    expect(rows[1]!.getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(rows[1]!, { key: 'ArrowDown', altKey: true });
    fireEvent.keyDown(rows[1]!, { key: 'Tab', shiftKey: true });
    fireEvent.keyDown(rows[1]!, { key: 'ArrowLeft' });
    fireEvent.click(screen.getByRole('button', { name: 'Collapse card' }));
    fireEvent.doubleClick(rows[2]!);
    fireEvent.doubleClick(rows[0]!);
    expect(p.onMove).toHaveBeenCalledWith(cards[1], 1);
    expect(p.onOutdent).toHaveBeenCalledWith(cards[1]);
    expect(p.onSelect).toHaveBeenCalledWith('r');
    expect(p.onToggleCollapse).toHaveBeenCalledWith(cards[0]);
    expect(vi.mocked(p.onOpenSource).mock.calls).toEqual([[cards[2]]]);
  });

  it('Escape clears the search, then closes; an empty search result says so', () => {
    const p = props();
    render(<OutlinePanel {...p} />);
    const search = screen.getByRole('searchbox', { name: 'Find in outline' });
    fireEvent.change(search, { target: { value: 'nothing like it' } });
    expect(screen.getByText('No matching cards')).toBeTruthy();
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(screen.getAllByRole('treeitem')).toHaveLength(3);
    expect(p.onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(p.onClose).toHaveBeenCalled();
  });

  it('focuses the requested row once it is listed, once per request', async () => {
    const nextFrame = () => act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.outlineId;
    // jsdom has no CSS.escape; the ids here need none.
    vi.stubGlobal('CSS', { escape: (id: string) => id });
    onTestFinished(() => {
      vi.unstubAllGlobals();
    });
    const p = { ...props(), cards: cards.slice(0, 2), focusCardId: 'z' };
    const view = render(<OutlinePanel {...p} />);
    await nextFrame();
    expect(focused()).toBeUndefined();
    // The row comes with the next cards, as when the host leaves a scope to show the card.
    view.rerender(<OutlinePanel {...p} cards={cards} />);
    await nextFrame();
    expect(focused()).toBe('z');
    // Met once: new rows do not pull the focus back; a new request does.
    screen.getByRole('searchbox', { name: 'Find in outline' }).focus();
    view.rerender(<OutlinePanel {...p} cards={[...cards]} />);
    await nextFrame();
    expect(focused()).toBeUndefined();
    view.rerender(<OutlinePanel {...p} cards={[...cards]} focusCardId={null} />);
    view.rerender(<OutlinePanel {...p} cards={[...cards]} focusCardId="z" />);
    await nextFrame();
    expect(focused()).toBe('z');
  });
});
