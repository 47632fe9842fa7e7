import { Button } from '../../../kit/components/Button';
import { toast } from '../../../kit/components/Notices';
import { errorText } from '../../../kit/model/errorText';
import type { Card } from '../../../shell/bridge/types';
import { useCanvasHistory } from '../useCanvasHistory';
import { ChapterFilingDialog } from './ChapterFilingDialog';
import { plainSceneNodes } from './model/application';
import { useChapterFiling } from './useChapterFiling';

/**
 * The filing action with its own undo and redo, for a map pane that has no canvas menu yet. The canvas
 * calls `useChapterFiling` with its own history, scope and nodes instead.
 */
export function ChapterFilingEntry({ notebookId, cards }: { notebookId: string; cards: Card[] }) {
  const history = useCanvasHistory(notebookId, (error) => toast.error(`Could not update canvas history: ${errorText(error)}`));
  const filing = useChapterFiling({
    notebookId,
    scopeCards: cards,
    density: 'standard',
    getNodes: () => plainSceneNodes(cards, cards, 'standard'),
    recordApplied: history.recordApplied,
  });
  return (
    <>
      <Button variant="outline" size="sm" disabled={filing.analysing} onClick={() => void filing.start()}>
        {filing.menuLabel}
      </Button>
      <HistoryButton label="Undo" entry={history.undoLabel} disabled={!history.canUndo || history.busy} onClick={history.undo} />
      <HistoryButton label="Redo" entry={history.redoLabel} disabled={!history.canRedo || history.busy} onClick={history.redo} />
      <ChapterFilingDialog {...filing.dialogProps} />
    </>
  );
}

function HistoryButton(props: { label: string; entry: string | null; disabled: boolean; onClick: () => Promise<boolean> }) {
  return (
    <Button variant="ghost" size="sm" disabled={props.disabled} title={props.entry ?? undefined} onClick={() => void props.onClick()}>
      {props.label}
    </Button>
  );
}
