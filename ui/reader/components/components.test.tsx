import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../testSupport/cards';
import { fakeIpcFetch } from '../../testSupport/fakeIpc';
import { dispatchReaderEvent } from '../model/events';
import type { FindResult } from '../model/find';
import { READING_KEY, resetReadingPreferencesStore } from '../model/preferences';
import { FindInDocument } from './FindInDocument';
import { ReaderSidebar, type ReaderSidebarProps } from './ReaderSidebar';
import { EXCERPT_HINT, SelectionPopover, type SelectionPopoverProps } from './SelectionPopover';
import type { SelectionPanelProps } from './selectionPanels';
import { TextLayoutPanel } from './TextLayoutPanel';

function withClient(ui: ReactNode) {
  vi.stubGlobal('fetch', fakeIpcFetch([], { get_data_paths: () => ({ status: 200, value: { imagesDir: '/img', dataDir: '/d' } }) }));
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={client}>{ui}</QueryClientProvider>);
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  resetReadingPreferencesStore();
});

function FakePanel({ text, source, onBack, onExcerpt, onOffsetChange }: SelectionPanelProps) {
  return (
    <div>
      <p>panel for {text} from {source ?? 'nowhere'}</p>
      <button type="button" onClick={() => onOffsetChange({ x: 30, y: -20 })}>drag</button>
      <button type="button" onClick={onBack}>back</button>
      <button type="button" onClick={() => onExcerpt('the note')}>save</button>
    </div>
  );
}

function popover(over: Partial<SelectionPopoverProps> = {}) {
  const props: SelectionPopoverProps = {
    at: { x: 300, y: 200 },
    text: 'selected words',
    defaultColor: 'blue',
    onExcerpt: vi.fn(),
    onDismiss: vi.fn(),
    sourceTitle: 'The Book',
    explainPanel: FakePanel,
    translatePanel: FakePanel,
    ...over,
  };
  render(<SelectionPopover {...props} />);
  return props;
}

const dialog = () => screen.getByLabelText('Selection actions');

describe('SelectionPopover', () => {
  it('hangs from the point without taking the focus or the selection', () => {
    document.body.innerHTML = '<input id="outside">';
    const outside = document.getElementById('outside') as HTMLInputElement;
    outside.focus();
    popover();
    const anchor = document.querySelector<HTMLElement>('[data-slot="popover-anchor"]');
    expect(anchor?.style).toMatchObject({ left: '300px', top: '200px', width: '0px', height: '0px' });
    expect(dialog().getAttribute('data-side')).toBe('bottom');
    expect(document.activeElement).toBe(outside);
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    screen.getByRole('button', { name: 'Excerpt' }).dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
  });

  it('shows the hint only until an excerpt was made', () => {
    popover();
    expect(screen.getByText(EXCERPT_HINT)).toBeTruthy();
  });

  it('shows no hint once one was seen', () => {
    localStorage.setItem('kestrovan.excerptHintSeen', '1');
    popover();
    expect(screen.queryByText(EXCERPT_HINT)).toBeNull();
  });

  it('makes excerpts from swatches, buttons and keys in the right colour', () => {
    const { onExcerpt } = popover();
    fireEvent.pointerEnter(screen.getByRole('button', { name: 'green marker' }));
    expect(screen.getByRole('button', { name: 'green marker' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Excerpt' }));
    fireEvent.click(screen.getByRole('button', { name: 'Excerpt with a note' }));
    fireEvent.click(screen.getByRole('button', { name: 'coral marker' }));
    fireEvent.keyDown(document, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(document, { key: '5' });
    expect(vi.mocked(onExcerpt).mock.calls).toEqual([
      ['green', false],
      ['green', true],
      ['coral', false],
      ['green', true],
      ['purple', false],
    ]);
  });

  it('ignores its keys while the focus is in an editable element', () => {
    const { onExcerpt } = popover();
    const field = document.createElement('textarea');
    document.body.append(field);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onExcerpt).not.toHaveBeenCalled();
  });

  it('offers no explain or translate for a blank region, and T and E do nothing', () => {
    popover({ text: '   ' });
    expect(screen.queryByRole('button', { name: 'Explain selection' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Translate selection' })).toBeNull();
    fireEvent.keyDown(document, { key: 't' });
    fireEvent.keyDown(document, { key: 'e' });
    expect(screen.queryByText(/panel for/)).toBeNull();
  });

  it('opens the explain panel with the source, shifts by its offset, and returns to the actions', () => {
    const { onExcerpt } = popover();
    fireEvent.keyDown(document, { key: 'e' });
    expect(screen.getByText('panel for selected words from The Book')).toBeTruthy();
    fireEvent.click(screen.getByText('drag'));
    expect(dialog().style.translate).toBe('30px -20px');
    // the popover's own keys are off while a panel is open
    fireEvent.keyDown(document, { key: 'Enter' });
    expect(onExcerpt).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('save'));
    expect(onExcerpt).toHaveBeenCalledWith('blue', true, 'the note');
    fireEvent.click(screen.getByText('back'));
    expect(dialog().style.translate).toBe('');
    expect(screen.getByRole('button', { name: 'Excerpt' })).toBeTruthy();
  });

  it('opens the translate panel without the source from the window event', () => {
    popover();
    act(() => dispatchReaderEvent('kestrovan:translate-selection'));
    expect(screen.getByText('panel for selected words from nowhere')).toBeTruthy();
  });

  it('acts on selection shortcuts from the book frame', () => {
    const onListen = vi.fn();
    const { onExcerpt } = popover({ onListen });
    act(() => dispatchReaderEvent('kestrovan:selection-shortcut', { key: '4', shift: true }));
    act(() => dispatchReaderEvent('kestrovan:selection-shortcut', { key: 'L', shift: false }));
    act(() => dispatchReaderEvent('kestrovan:selection-shortcut'));
    expect(onExcerpt).toHaveBeenCalledExactlyOnceWith('green', true);
    expect(onListen).toHaveBeenCalledTimes(1);
  });

  it('offers listening only when given', () => {
    popover();
    expect(screen.queryByRole('button', { name: 'Read selection aloud' })).toBeNull();
  });

  it('is dismissed by Escape', () => {
    const { onDismiss } = popover();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(onDismiss).toHaveBeenCalled();
  });
});

type Result = FindResult & { page: number };
const result = (id: string): Result => ({ id, label: 'p.1', pre: 'a ', match: 'word', post: ' b', page: 1 });

describe('FindInDocument', () => {
  beforeEach(() => vi.useFakeTimers());

  const type = (text: string) => fireEvent.change(screen.getByLabelText('Find in document'), { target: { value: text } });
  const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it('searches nothing for one character and waits 250 ms after the second', async () => {
    const runSearch = vi.fn(async () => [result('1:0')]);
    render(<FindInDocument runSearch={runSearch} onJump={vi.fn()} />);
    expect(document.activeElement).toBe(screen.getByLabelText('Find in document'));
    type('w');
    await advance(1000);
    expect(runSearch).not.toHaveBeenCalled();
    type('wo');
    await advance(249);
    expect(runSearch).not.toHaveBeenCalled();
    await advance(1);
    expect(runSearch).toHaveBeenCalledWith('wo', expect.any(AbortSignal));
    expect(screen.getByText('1 match')).toBeTruthy();
  });

  it('aborts a running search when typing goes on', async () => {
    const signals: AbortSignal[] = [];
    const runSearch = vi.fn((q: string, signal: AbortSignal) => {
      signals.push(signal);
      return new Promise<Result[]>((done) => setTimeout(() => done(q === 'wor' ? [result('a'), result('b'), result('c')] : [result('x')]), 100));
    });
    render(<FindInDocument runSearch={runSearch} onJump={vi.fn()} />);
    type(' wo ');
    await advance(260);
    type('wor');
    expect(signals[0]?.aborted).toBe(true);
    await advance(400);
    expect(runSearch.mock.calls.map((c) => c[0])).toEqual(['wo', 'wor']);
    expect(screen.getByText('3 matches')).toBeTruthy();
    expect(screen.queryByText('1 match')).toBeNull();
  });

  it('says No matches, keeps results on failure, jumps and closes on Escape', async () => {
    let answer: () => Promise<Result[]> = async () => [];
    const onJump = vi.fn();
    const onClose = vi.fn();
    render(<FindInDocument runSearch={() => answer()} onJump={onJump} onClose={onClose} />);
    type('zz');
    await advance(300);
    expect(screen.getByText('No matches')).toBeTruthy();
    answer = async () => [result('1:5')];
    type('word');
    await advance(300);
    answer = () => Promise.reject(new Error('gone'));
    type('words');
    await advance(300);
    expect(screen.getByText('1 match')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /word/ }));
    expect(onJump).toHaveBeenCalledWith(result('1:5'));
    fireEvent.keyDown(screen.getByLabelText('Find in document'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });
});

describe('ReaderSidebar', () => {
  const base: ReaderSidebarProps<Result> = {
    tab: 'contents',
    onTabChange: vi.fn(),
    onClose: vi.fn(),
    outline: [
      { id: '0', label: 'Introduction', depth: 0, meta: '1' },
      { id: '1', label: 'A deeper section', depth: 2, meta: '7', chapter: { title: 'Deep', unitStart: 7, unitEnd: 9 } },
    ],
    activeOutlineId: '1',
    onOutlineClick: vi.fn(),
    cards: [],
    cardTags: [],
    selectedCardId: null,
    onCardClick: vi.fn(),
    runSearch: async () => [],
    onSearchJump: vi.fn(),
  };

  it('indents rows by depth, marks the active one and calls back with the entry and chapter', () => {
    const onReadChapter = vi.fn();
    const onSummariseChapter = vi.fn();
    withClient(<ReaderSidebar {...base} onReadChapter={onReadChapter} onSummariseChapter={onSummariseChapter} />);
    const deep = screen.getByRole('button', { name: /A deeper section/ });
    expect(deep.style.paddingLeft).toBe('36px');
    expect(deep.getAttribute('aria-current')).toBe('true');
    expect(screen.getByRole('button', { name: /Introduction/ }).getAttribute('aria-current')).toBeNull();
    fireEvent.click(deep);
    expect(base.onOutlineClick).toHaveBeenCalledWith(base.outline[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Read “Deep” aloud' }));
    fireEvent.click(screen.getByRole('button', { name: 'Summarise “Deep”' }));
    expect(onReadChapter).toHaveBeenCalledWith({ title: 'Deep', unitStart: 7, unitEnd: 9 });
    expect(onSummariseChapter).toHaveBeenCalledWith({ title: 'Deep', unitStart: 7, unitEnd: 9 });
    expect(screen.getAllByRole('button', { name: /aloud|Summarise/ })).toHaveLength(2);
  });

  it('says so without contents, switches tabs and closes', () => {
    withClient(<ReaderSidebar {...base} outline={[]} />);
    expect(screen.getByText('This source has no table of contents')).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole('tab', { name: 'Find' }));
    expect(base.onTabChange).toHaveBeenCalledWith('find');
    fireEvent.click(screen.getByRole('button', { name: 'Close reader sidebar' }));
    expect(base.onClose).toHaveBeenCalled();
  });

  it.each([
    { tab: 'contents', shown: true },
    { tab: 'excerpts', shown: false },
    { tab: 'find', shown: false },
  ] as const)('page thumbnails sit under the contents only: $tab', ({ tab, shown }) => {
    withClient(<ReaderSidebar {...base} tab={tab} renderThumbnails={() => <p>the thumbnails</p>} />);
    expect(screen.queryByText('the thumbnails') !== null).toBe(shown);
    expect(screen.queryByRole('heading', { name: 'Pages' }) !== null).toBe(shown);
    if (shown) expect(screen.getByRole('button', { name: /Introduction/ })).toBeTruthy();
  });

  it('lists the excerpts and hands a clicked card back', async () => {
    const card = makeCard({ id: 'c1', excerptText: 'Quoted passage', anchor: '{"kind":"pdf","page":3,"rects":[]}' });
    const onCardClick = vi.fn();
    withClient(<ReaderSidebar {...base} tab="excerpts" cards={[card]} onCardClick={onCardClick} />);
    fireEvent.click(await screen.findByText('Quoted passage'));
    expect(onCardClick).toHaveBeenCalledWith(card);
  });
});

describe('TextLayoutPanel', () => {
  it('steps within the ranges, chooses, and resets every field including read aloud', () => {
    localStorage.setItem(READING_KEY, JSON.stringify({ fontSize: 27, ttsRate: 1.75, ttsVoiceUri: 'v1' }));
    render(<TextLayoutPanel />);
    const more = screen.getByRole('button', { name: 'Increase text size' });
    fireEvent.click(more);
    expect(screen.getByText('28 px')).toBeTruthy();
    expect((more as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Increase line height' }));
    expect(screen.getByText('1.7')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: 'Night' }));
    expect(screen.getByRole('radiogroup', { name: 'Page tone' })).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(READING_KEY) ?? '')).toMatchObject({ fontSize: 28, lineHeight: 1.7, tone: 'night', ttsRate: 1.75 });
    const reset = screen.getByRole('button', { name: 'Reset to defaults' }) as HTMLButtonElement;
    fireEvent.click(reset);
    expect(JSON.parse(localStorage.getItem(READING_KEY) ?? '')).toMatchObject({ fontSize: 17, tone: 'paper', ttsRate: 1, ttsVoiceUri: '', ttsPitch: 1 });
    expect(reset.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Decrease margins' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
