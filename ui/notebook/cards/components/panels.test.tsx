import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { InboxPanel } from './InboxPanel';
import { TagFilter } from './TagFilter';

const rows = [
  { cardId: 'a', tagId: '1', name: 'law' },
  { cardId: 'b', tagId: '1', name: 'law' },
  { cardId: 'a', tagId: '2', name: 'exam' },
];

const openMenu = (trigger: HTMLElement) => fireEvent.pointerDown(trigger, { button: 0, pointerType: 'mouse' });

describe('TagFilter', () => {
  it('shows nothing without tags', () => {
    const { container } = render(<TagFilter cardTags={[]} active={null} onChange={vi.fn()} />);
    expect(container.innerHTML).toBe('');
  });

  it.each([
    { name: 'choosing a tag activates it', active: null, pick: '#exam', want: 'exam', label: 'Tags' },
    { name: 'choosing the active tag clears it', active: 'law', pick: '#law', want: null, label: '#law' },
    { name: '"Show all" clears', active: 'law', pick: 'Show all', want: null, label: '#law' },
  ])('$name', async ({ active, pick, want, label }) => {
    const onChange = vi.fn();
    render(<TagFilter cardTags={rows} active={active} onChange={onChange} />);
    const trigger = screen.getByRole('button', { name: 'Filter by tag' });
    expect(trigger.textContent).toBe(label);
    openMenu(trigger);
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['Show all', '#law2', '#exam1']);
    fireEvent.click(items.find((i) => i.textContent!.startsWith(pick))!);
    expect(onChange).toHaveBeenCalledWith(want);
  });
});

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
