import { useCallback, useEffect } from 'react';
import { ExplainPanel } from '../../assistant/components/ExplainPanel';
import { TranslatePanel } from '../../assistant/components/TranslatePanel';
import { type SelectionPanels, SelectionPanelsContext } from '../../reader/components/selectionPanels';
import { ReaderPane } from '../../reader/ReaderPane';
import type { ReaderPaneProps } from '../../reader/readerPaneProps';
import type { ReaderJumps } from './useReaderJumps';

// The assistant's panels the reader's selection popover offers.
const assistantPanels: SelectionPanels = { explain: ExplainPanel, translate: TranslatePanel };

export type ReaderSlotProps = Omit<ReaderPaneProps, 'registerJump' | 'registerPageJump'> & { jumps: ReaderJumps };

/** The reader of one document, with the assistant's panels; its jump functions are forgotten when it goes. */
export function ReaderSlot({ jumps, ...props }: ReaderSlotProps) {
  const documentId = props.document.id;
  useEffect(() => () => jumps.unregister(documentId), [jumps, documentId]);
  // Stable for the document: a reader registers once, and a registration re-renders the page.
  const registerJump = useCallback<ReaderPaneProps['registerJump']>((card) => jumps.register(documentId, { card }), [jumps, documentId]);
  const registerPageJump = useCallback<ReaderPaneProps['registerPageJump']>(
    (page) => jumps.register(documentId, { page }),
    [jumps, documentId],
  );
  return (
    <SelectionPanelsContext value={assistantPanels}>
      <ReaderPane
        {...props}
        registerJump={registerJump}
        registerPageJump={registerPageJump}
      />
    </SelectionPanelsContext>
  );
}
