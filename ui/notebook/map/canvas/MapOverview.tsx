// The overview of the whole map in the canvas's corner: cards in their marker colours, groups faint,
// the visible area clear under a dimmed rest. Drag in it to pan, scroll in it to zoom. The cards are
// drawn as one path per colour, not one element per card, so it stays light on a map of thousands.
import { Panel, useNodesStore, useReactFlow, useReactFlowStoreApi, useShallow, useViewportStore } from '@xyflow/react';
import { type CSSProperties, type PointerEvent, type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { isMarkerColor, markerColorVars } from '../../../kit/model/markers';
import { afterNextPaint } from '../../../kit/model/nextPaint';
import type { Card } from '../../../shell/bridge/types';
import { boundsOf } from '../model/camera';
import { type OverviewItem, overviewDrawing, overviewFrame } from '../model/overview';

const WIDTH = 176;
const HEIGHT = 112;
const OFFSET_SCALE = 12;
const CORNER = 2;
const LABEL = 'Notebook map overview. Drag to pan, scroll to zoom.';
const frameFill = 'color-mix(in srgb, var(--accent) 14%, transparent)';
const frameStroke = 'color-mix(in srgb, var(--muted-foreground) 55%, transparent)';
const cardStroke = 'color-mix(in srgb, var(--foreground) 35%, transparent)';

/** False until the frame after mounting has been painted, then true. */
export function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => setPainted(true)), []);
  return painted;
}

/** `children`, from the frame after this is mounted on: their coming draws nothing else again. */
export function AfterFirstPaint({ children }: { children: ReactNode }) {
  return useAfterFirstPaint() ? children : null;
}

export function MapOverview({ byId }: { byId: Map<string, Card> }) {
  const { nodesStore } = useReactFlowStoreApi();
  const flow = useReactFlow();
  const nodes = useNodesStore((s) => s.nodes);
  const [draw] = useState(() => overviewDrawing(CORNER));
  const [tx, ty, zoom, paneWidth, paneHeight] = useViewportStore(useShallow((s) => [...s.transform, s.width, s.height]));

  // A drag changes the dragged nodes on every frame: the overview keeps its drawing until the drop,
  // rather than walking every node each frame.
  const dragging = nodes.some((n) => n.dragging === true);
  const drawn = useRef<{ shapes: ReturnType<typeof draw>; bounds: ReturnType<typeof boundsOf> } | null>(null);
  const { shapes, bounds } = useMemo(() => {
    if (dragging && drawn.current) return drawn.current;
    const lookup = nodesStore.getState().nodeLookup;
    const items: OverviewItem[] = [];
    for (const { id } of nodes) {
      const node = lookup.get(id);
      if (!node || node.hidden) continue;
      const width = node.measured.width ?? node.width ?? node.initialWidth ?? 0;
      const height = node.measured.height ?? node.height ?? node.initialHeight ?? 0;
      if (width === 0 || height === 0) continue;
      const card = byId.get(id);
      const frame = node.type === 'frame';
      items.push({
        id,
        box: { ...node.internals.positionAbsolute, width, height },
        fill: frame ? frameFill : markerColorVars[card && isMarkerColor(card.color) ? card.color : 'blue'],
        stroke: frame ? frameStroke : cardStroke,
      });
    }
    drawn.current = { shapes: draw(items), bounds: boundsOf(items.map((i) => i.box)) };
    return drawn.current;
  }, [nodes, dragging, byId, nodesStore, draw]);

  const visible = { x: -tx / zoom, y: -ty / zoom, width: paneWidth / zoom, height: paneHeight / zoom };
  const { viewBox, viewScale, maskPath } = overviewFrame(bounds, visible, { width: WIDTH, height: HEIGHT }, OFFSET_SCALE);

  // Dragging moves the camera by what the pointer moved, in canvas units at the current zoom.
  const panFrom = useRef<{ x: number; y: number } | null>(null);
  const scale = useRef(viewScale);
  scale.current = viewScale;
  const onPointerDown = (event: PointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    panFrom.current = { x: event.clientX, y: event.clientY };
  };
  const onPointerMove = (event: PointerEvent<SVGSVGElement>) => {
    const from = panFrom.current;
    if (!from) return;
    panFrom.current = { x: event.clientX, y: event.clientY };
    const vp = flow.getViewport();
    const step = scale.current * vp.zoom;
    void flow.setViewport({ x: vp.x - (event.clientX - from.x) * step, y: vp.y - (event.clientY - from.y) * step, zoom: vp.zoom });
  };
  const endPan = () => (panFrom.current = null);

  // Scrolling zooms about the pane's centre; the page under the overview does not scroll.
  const svg = useRef<SVGSVGElement>(null);
  useEffect(() => {
    const el = svg.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const step = -event.deltaY * (event.deltaMode === 1 ? 0.05 : event.deltaMode ? 1 : 0.002);
      void flow.zoomTo(flow.getZoom() * 2 ** step);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [flow]);

  const style = {
    '--xy-minimap-mask-background-color-props': 'color-mix(in srgb, var(--background) 68%, transparent)',
    '--xy-minimap-mask-stroke-color-props': 'var(--primary)',
    '--xy-minimap-mask-stroke-width-props': 1.5 * viewScale,
  } as CSSProperties;

  return (
    <Panel position="bottom-right" className="react-flow__minimap map-overview" style={style} data-testid="map-overview">
      <svg
        ref={svg}
        width={WIDTH}
        height={HEIGHT}
        viewBox={`${viewBox.x} ${viewBox.y} ${viewBox.width} ${viewBox.height}`}
        className="react-flow__minimap-svg"
        role="img"
        aria-label={LABEL}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endPan}
        onPointerCancel={endPan}
      >
        <title>{LABEL}</title>
        {shapes.map((s) => (
          <path
            key={`${s.fill} ${s.stroke}`}
            className="react-flow__minimap-node"
            d={s.d}
            style={{ fill: s.fill, stroke: s.stroke, strokeWidth: 1 }}
            shapeRendering="crispEdges"
          />
        ))}
        <path className="react-flow__minimap-mask" d={maskPath} fillRule="evenodd" pointerEvents="none" />
      </svg>
    </Panel>
  );
}
