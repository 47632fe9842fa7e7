import type { ReactNode } from 'react';
import { useState } from 'react';
import { Group, Panel, Separator, useGroupRef, type Layout, type LayoutChangedMeta } from 'react-resizable-panels';
import { evenSplit, type PaneView, splitFromPanels } from '../model/layout';
import { readLayout, storeLayout } from './layoutStore';

interface WorkspacePanesProps {
  notebookId: string;
  view: PaneView;
  reader: ReactNode;
  study: ReactNode;
}

/** The reader and study panels by view; in split view the divider's drags are stored. */
export function WorkspacePanes({ notebookId, view, reader, study }: WorkspacePanesProps) {
  const group = useGroupRef();
  const [split] = useState(() => readLayout(notebookId).split);
  const onLayoutChanged = (layout: Layout, meta: LayoutChangedMeta) => {
    if (view !== 'split' || !meta.isUserInteraction) return;
    const next = splitFromPanels(layout);
    if (next) storeLayout(notebookId, { split: next });
  };
  return (
    <Group orientation="horizontal" className="workspace-panes" groupRef={group} onLayoutChanged={onLayoutChanged}
      defaultLayout={view === 'split' ? { reader: split.reader, map: split.map } : undefined}
    >
      {view !== 'map' && (
        <Panel id="reader" defaultSize={view === 'split' ? `${split.reader}%` : '100%'} minSize="30%" className="workspace-reader">
          {reader}
        </Panel>
      )}
      {view === 'split' && (
        <Separator
          className="workspace-divider"
          title="Double-click to split evenly"
          onDoubleClick={() => {
            group.current?.setLayout({ reader: evenSplit.reader, map: evenSplit.map });
            storeLayout(notebookId, { split: evenSplit });
          }}
        />
      )}
      {view !== 'reader' && (
        <Panel id="map" defaultSize={view === 'split' ? `${split.map}%` : '100%'} minSize={280} className="workspace-study">
          {study}
        </Panel>
      )}
    </Group>
  );
}
