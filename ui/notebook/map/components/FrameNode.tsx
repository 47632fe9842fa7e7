import { Handle, type Node, type NodeProps, NodeResizer, Position } from '@xyflow/react';
import { memo } from 'react';
import { ChevronDownIcon } from '../../../kit/components/icons';
import { cardTitle } from '../../../kit/model/cardTitle';
import { cn } from '../../../kit/model/cn';
import { frameIsLarger, type FrameNodeData } from '../model/scene';
import { NodeButton } from './NodeButton';
import { sameNodeProps } from './nodeProps';
import './nodes.css';

export type FrameFlowNode = Node<FrameNodeData, 'frame'>;

function FrameNodeView({ data, selected, width, height }: NodeProps<FrameFlowNode>) {
  const { card, memberCount, minWidth, minHeight } = data;
  const size = { width: width ?? minWidth, height: height ?? minHeight };
  return (
    <div className={cn('map-frame', selected && 'is-selected')} style={{ width: '100%', height: '100%' }} data-testid="frame-node">
      <NodeResizer
        isVisible={!!selected}
        minWidth={minWidth}
        minHeight={minHeight}
        onResizeEnd={(_event, p) => data.onResize(card, p.width, p.height, p.x, p.y)}
      />
      <Handle type="target" position={Position.Left} className="map-frame-handle" />
      <div className="map-frame-header">
        <NodeButton className="map-frame-collapse" label="Collapse group" onPress={() => data.onToggleCollapse(card)}>
          <ChevronDownIcon width={12} height={12} />
        </NodeButton>
        <span className="map-frame-title">{cardTitle(card)}</span>
        <span className="map-frame-count">{memberCount}</span>
        {frameIsLarger(size, data) && (
          <NodeButton
            className="map-frame-fit"
            label="Fit frame to its cards"
            title="This frame is larger than the cards in it — click to shrink it back"
            onPress={() => data.onFitToContent(card)}
          >
            Fit
          </NodeButton>
        )}
      </div>
      <Handle type="source" position={Position.Right} className="map-frame-handle" />
    </div>
  );
}

export const FrameNode = memo(FrameNodeView, sameNodeProps);
