import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../../kit/components/Tooltip';
import { ReactFlowProvider } from '@xyflow/react';
import { CommandStrip, type CommandStripProps } from './CommandStrip';
import { ZoomControls } from './MapControls';

function strip(onFiling: () => Promise<void>) {
  const props: CommandStripProps = {
    narrow: false,
    selectedCard: null,
    selectedCount: 0,
    inbox: null,
    tagFilter: null,
    onNewCard: vi.fn(),
    onGroup: vi.fn(),
    onAlign: vi.fn(),
    onLinkSelected: null,
    views: [],
    onApplyView: vi.fn(),
    onUpdateView: vi.fn(),
    onDeleteView: vi.fn(),
    onSaveView: vi.fn(),
    outlineOpen: false,
    onToggleOutline: vi.fn(),
    history: { canUndo: false, canRedo: false, undoLabel: null, redoLabel: null, busy: false },
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    focusActive: false,
    onTidy: vi.fn(),
    filing: { label: 'File unfiled cards by chapter', disabled: false, onSelect: onFiling },
    focusable: null,
    onFocusSelected: vi.fn(),
    density: 'standard',
    onDensity: vi.fn(),
  };
  return render(
    <TooltipProvider>
      <CommandStrip {...props} />
    </TooltipProvider>,
  );
}

describe('CommandStrip actions menu', () => {
  it.each([
    { name: 'the analysis opens the plan', settle: (done: { resolve: () => void; reject: (e: Error) => void }) => done.resolve() },
    { name: 'the analysis fails', settle: (done: { resolve: () => void; reject: (e: Error) => void }) => done.reject(new Error('no chapters')) },
  ])('stays open while the chapters are read and closes once $name', async ({ settle }) => {
    let done!: { resolve: () => void; reject: (e: Error) => void };
    const onFiling = vi.fn(
      () =>
        new Promise<void>((resolve, reject) => {
          done = { resolve, reject };
        }),
    );
    strip(onFiling);
    fireEvent.pointerDown(screen.getByRole('button', { name: 'More canvas actions' }), { button: 0, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'File unfiled cards by chapter' }));
    expect(onFiling).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('menuitem', { name: 'File unfiled cards by chapter' })).toBeTruthy();
    await act(async () => {
      settle(done);
      await Promise.resolve();
    });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('ZoomControls', () => {
  it.each([
    ['Zoom out', 'Zoom out'],
    ['Zoom in', 'Zoom in'],
    ['Fit content', 'Fit cards to view'],
  ])('%s shows the kit tooltip "%s", not a browser title', async (name, tip) => {
    render(
      <ReactFlowProvider>
        <TooltipProvider>
          <ZoomControls zoom={1} reduced onFit={vi.fn()} />
        </TooltipProvider>
      </ReactFlowProvider>,
    );
    const button = screen.getByRole('button', { name });
    expect(button.getAttribute('title')).toBeNull();
    fireEvent.focus(button);
    expect((await screen.findByRole('tooltip')).textContent).toBe(tip);
  });
});
