import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import type { Card } from '../../../shell/bridge/types';
import { CanvasDialogs, useCanvasDialogs } from './CanvasDialogs';
import { TextDialog } from './MapDialogs';
import { deferred, editContext, fakeCommands, type FakeCommands } from './editsHarness';
import { useMapEdits } from './useMapEdits';
import { viewSnapshot } from '../model/edits';

const cards = [makeCard({ id: 'a', posX: 0, posY: 0 }), makeCard({ id: 'b', posX: 300, posY: 0 })];
const nodes = cards.map((c) => ({ id: c.id, type: 'card', position: { x: c.posX!, y: c.posY! }, width: 200, height: 80 }));

function Dialogs({ cmd, which }: { cmd: FakeCommands; which: 'newCard' | 'group' }) {
  const dialogs = useCanvasDialogs();
  const edits = useMapEdits(() => editContext(cmd, cards, { nodes }));
  const { setOpen, setText } = dialogs[which];
  useEffect(() => {
    setOpen(true);
    setText('Heuristics');
  }, [setOpen, setText]);
  return (
    <CanvasDialogs
      dialogs={dialogs}
      cmd={editContext(cmd, cards).cmd}
      edits={edits}
      selectedCard={null}
      selectedNodeIds={['a', 'b']}
      focusId={null}
      byId={new Map<string, Card>(cards.map((c) => [c.id, c]))}
      busy={false}
      snapshot={(name) => ({ name }) as unknown as ReturnType<typeof viewSnapshot>}
      onTidied={() => {}}
    />
  );
}

describe('CanvasDialogs', () => {
  it.each([
    { which: 'newCard' as const, button: 'Create', command: 'createExcerpt' as const },
    { which: 'group' as const, button: 'Group', command: 'createCardGroup' as const },
  ])('the $which dialog sends one command per submit while the core answers', async ({ which, button, command }) => {
    const cmd = fakeCommands();
    const answer = deferred<Card>();
    cmd[command].mockImplementationOnce(() => answer.promise);
    render(<Dialogs cmd={cmd} which={which} />);
    const submit = await screen.findByRole('button', { name: button });
    fireEvent.click(submit);
    fireEvent.click(submit);
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    expect(cmd[command]).toHaveBeenCalledTimes(1);
    expect((submit as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve(makeCard({ id: 'made', isGroup: which === 'group' })));
    expect(cmd[command]).toHaveBeenCalledTimes(1);
  });
});

describe('TextDialog', () => {
  it.each([true, false])('an Enter that confirms a composition does not submit (multiline %s)', (multiline) => {
    const onSubmit = vi.fn();
    render(
      <TextDialog
        open
        title="New card"
        description="d"
        placeholder="p"
        submitLabel="Create"
        multiline={multiline}
        text="日本"
        onText={() => {}}
        onSubmit={onSubmit}
        onClose={() => {}}
      />,
    );
    const field = screen.getByRole('textbox');
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});
