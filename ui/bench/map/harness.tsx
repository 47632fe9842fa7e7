// Benchmark page (not part of the application): the least work the map's open does, with the canvas
// library alone. Loaded once and left idle, it opens on a route change as the map does: one round of
// requests to the core for the notebook's cards and links, a plain stacked layout, then the cards as
// sized nodes with the map's two handles and its culling, frames with their members. Timed from the
// route change to the first painted nodes by the same watch as the map (e2e/browser/map_bench.mjs).
import { createRoot } from 'react-dom/client';
import { type Edge, Handle, type Node, type NodeProps, Position, ReactFlow } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useEffect, useState } from 'react';

declare global {
  interface Window {
    __ready?: boolean;
  }
}

interface CardRow {
  id: string;
  displayTitle: string | null;
  excerptText: string | null;
  parentCardId: string | null;
  sortOrder: number;
  posX: number | null;
  posY: number | null;
  isGroup: boolean;
  frameW: number | null;
  frameH: number | null;
}
interface LinkRow {
  fromCardId: string;
  toCardId: string;
  label: string | null;
}

const params = new URLSearchParams(location.search);
const notebookId = params.get('notebook') ?? '';
// The map's camera after its open, as its viewport's CSS transform: translate(Xpx, Ypx) scale(Z).
const [x = 0, y = 0, zoom = 1] = (params.get('camera') ?? '').match(/-?[\d.]+/g)?.map(Number) ?? [];
const camera = { x, y, zoom };
// The map's standard card box and its handles (ui/notebook/map/canvas/flowElements.ts).
const W = 248;
const H = 128;
const handles = [
  { id: null, type: 'target' as const, position: Position.Left, x: -1, y: H / 2 - 4, width: 8, height: 8 },
  { id: null, type: 'source' as const, position: Position.Right, x: W - 11, y: H / 2 - 10, width: 20, height: 20 },
];

const post = (command: string, args: object) =>
  fetch(`/ipc/${command}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then(
    (r) => r.json() as Promise<unknown>,
  );

function CardBox({ data }: NodeProps<Node<{ title: string; text: string }>>) {
  return (
    <div style={{ width: W, height: H, padding: 10, boxSizing: 'border-box', border: '1px solid #ccc', borderRadius: 8, background: '#fff' }}>
      <Handle type="target" position={Position.Left} />
      <p style={{ margin: 0, fontWeight: 600 }}>{data.title}</p>
      <p style={{ margin: 0, fontSize: 12 }}>{data.text}</p>
      <Handle type="source" position={Position.Right} />
    </div>
  );
}
const nodeTypes = { card: CardBox };

/** Tree cards in columns by depth, a row per leaf; frames and their members where they were put. */
function scene(cards: CardRow[], links: LinkRow[]): { nodes: Node[]; edges: Edge[] } {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const children = new Map<string | null, CardRow[]>();
  for (const c of cards) {
    const key = c.parentCardId !== null && byId.has(c.parentCardId) ? c.parentCardId : null;
    children.set(key, [...(children.get(key) ?? []), c]);
  }
  const nodes: Node[] = [];
  const edges: Edge[] = [];
  let row = 0;
  const place = (card: CardRow, depth: number, parent: CardRow | undefined) => {
    if (card.isGroup) {
      nodes.push({ id: card.id, type: 'default', position: { x: card.posX ?? 0, y: card.posY ?? 0 }, width: card.frameW ?? 560, height: card.frameH ?? 520, zIndex: -1, data: { label: card.displayTitle } });
    } else if (parent?.isGroup) {
      nodes.push({ id: card.id, type: 'card', parentId: parent.id, position: { x: card.posX ?? 18, y: card.posY ?? 48 }, width: W, height: H, handles, data: { title: card.displayTitle ?? '', text: card.excerptText ?? '' } });
    } else {
      // Beside its first child, as a tidy tree puts it: a row of the page per leaf.
      nodes.push({ id: card.id, type: 'card', position: { x: depth * 304, y: row * 142 }, width: W, height: H, handles, data: { title: card.displayTitle ?? '', text: card.excerptText ?? '' } });
      if (parent) edges.push({ id: `tree:${card.id}`, source: parent.id, target: card.id, type: 'smoothstep' });
    }
    const kids = (children.get(card.id) ?? []).sort((a, b) => a.sortOrder - b.sortOrder);
    for (const child of kids) place(child, depth + 1, card);
    if (kids.length === 0 && !card.isGroup && !parent?.isGroup) row++;
  };
  for (const root of (children.get(null) ?? []).sort((a, b) => a.sortOrder - b.sortOrder)) place(root, 0, undefined);
  for (const l of links) edges.push({ id: `link:${l.fromCardId}:${l.toCardId}`, source: l.fromCardId, target: l.toCardId, label: l.label });
  return { nodes, edges };
}

function MapView() {
  const [drawn, setDrawn] = useState<{ nodes: Node[]; edges: Edge[] } | null>(null);
  useEffect(() => {
    void Promise.all([post('list_cards', { notebookId }), post('list_card_links', { notebookId })]).then(([cards, links]) =>
      setDrawn(scene(cards as CardRow[], links as LinkRow[])),
    );
  }, []);
  if (drawn === null) return null;
  return <ReactFlow nodes={drawn.nodes} edges={drawn.edges} nodeTypes={nodeTypes} onlyRenderVisibleElements defaultViewport={camera} minZoom={0.2} maxZoom={2} proOptions={{ hideAttribution: true }} />;
}

function App() {
  const [route, setRoute] = useState(location.hash);
  useEffect(() => {
    const follow = () => setRoute(location.hash);
    window.addEventListener('hashchange', follow);
    window.__ready = true;
    return () => window.removeEventListener('hashchange', follow);
  }, []);
  return <div style={{ width: '100%', height: '100%' }}>{route === '#/map' ? <MapView /> : <p>Idle</p>}</div>;
}

createRoot(document.getElementById('root')!).render(<App />);
