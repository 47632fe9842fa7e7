import { Handle, type Node, type NodeProps, Position, useConnection } from '@xyflow/react';
import { type CSSProperties, memo, useLayoutEffect, useRef, useState } from 'react';
import { BookIcon, ChevronRightIcon, ExpandIcon, PlusIcon } from '../../../kit/components/icons';
import { cn } from '../../../kit/model/cn';
import { isMarkerColor, markerColorVars } from '../../../kit/model/markers';
import { assetUrl } from '../../../shell/bridge/invoke';
import { excerptImagePath } from '../../../cards/model/cards';
import { cardNodeBox, cardNodeContent, imageMaxHeight, type TextBlock } from '../model/nodeContent';
import type { CardNodeData } from '../model/scene';
import { NodeButton } from './NodeButton';
import { sameNodeProps } from './nodeProps';
import { checkOverflow } from './overflowCheck';
import { TitleField } from './TitleField';
import './nodes.css';

export type CardFlowNode = Node<CardNodeData, 'card'>;

function TextPart({ block }: { block: TextBlock }) {
  const style: CSSProperties = { fontSize: `${block.fontPx}px` };
  if (block.lines > 0) style.WebkitLineClamp = block.lines;
  return (
    <p
      className={cn('map-card-part', `map-card-part--${block.kind}`, block.lines > 0 && 'is-clamped', block.muted && 'is-muted')}
      style={style}
    >
      {block.text}
    </p>
  );
}

function CardNodeView({ data, selected }: NodeProps<CardFlowNode>) {
  const { card, density, hasChildren, imagesDir, tags, sourceTitle, dimmed, isEditing } = data;
  const content = cardNodeContent(card, density, { imagesDir, sourceTitle, tagCount: tags.length });
  const imagePath = content.showImage ? excerptImagePath(imagesDir, card.excerptImage) : null;
  const connecting = useConnection((c) => c.inProgress);
  const box = cardNodeBox[density];
  const textBlock = useRef<HTMLDivElement>(null);
  const [overflowing, setOverflowing] = useState(false);
  const textKey = content.blocks.map((b) => `${b.kind}:${b.lines}:${b.text}`).join('\n');

  // Checked after each layout of the card's texts, and again once the web fonts have loaded.
  useLayoutEffect(() => {
    const el = textBlock.current;
    return el ? checkOverflow(el, setOverflowing) : undefined;
  }, [density, textKey, imagePath, content.showSource, tags.length, isEditing]);

  const style = {
    width: box.width,
    height: box.height,
    padding: box.padding,
    '--card-marker': markerColorVars[isMarkerColor(card.color) ? card.color : 'yellow'],
  } as CSSProperties;

  return (
    <div
      className={cn(
        'map-card',
        `map-card--${density}`,
        selected && 'is-selected',
        dimmed && !selected && 'is-dimmed',
        connecting && 'is-connecting',
      )}
      style={style}
      title="Click to select · double-click to open source"
      data-testid="card-node"
    >
      <Handle type="target" position={Position.Left} className="map-card-target" />
      {imagePath !== null && (
        <img
          className="map-card-image"
          src={assetUrl(imagePath)}
          alt=""
          draggable={false}
          style={{ maxHeight: imageMaxHeight(density) }}
        />
      )}
      {isEditing ? (
        <TitleField card={card} rows={density === 'compact' ? 1 : 2} onCommit={data.onCommitEdit} />
      ) : (
        <div className="map-card-text" ref={textBlock}>
          {content.blocks.map((block) => (
            <TextPart key={block.kind} block={block} />
          ))}
        </div>
      )}
      {content.showSource && !isEditing && (
        <div className="map-card-source">
          <BookIcon width={11} height={11} />
          <span>{sourceTitle}</span>
        </div>
      )}
      {content.showTags && (
        <div className="map-card-tags">
          {tags.map((tag) => (
            <span key={tag} className="map-card-tag">
              #{tag}
            </span>
          ))}
        </div>
      )}
      {overflowing && !isEditing && (
        <NodeButton
          className="map-card-peek"
          label="Show the whole card"
          onPress={(event) => data.onPeek(card, { x: event.clientX, y: event.clientY })}
        >
          <ExpandIcon width={12} height={12} />
        </NodeButton>
      )}
      {hasChildren && (
        <NodeButton
          className={cn('map-card-collapse', !card.collapsed && 'is-expanded')}
          label={card.collapsed ? 'Expand subtree' : 'Collapse subtree'}
          onPress={() => data.onToggleCollapse(card)}
        >
          <ChevronRightIcon width={12} height={12} />
        </NodeButton>
      )}
      <Handle type="source" position={Position.Right} className="map-card-add" title="Drag to connect · click to add a child">
        <PlusIcon width={12} height={12} />
      </Handle>
    </div>
  );
}

export const CardNode = memo(CardNodeView, sameNodeProps);
