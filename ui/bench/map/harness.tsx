// Benchmark page (not part of the application): the canvas library on its own, with as many plain
// nodes and edges as the map benchmark's notebook and the same culling as the map canvas, timed from
// mounting to the first painted nodes by the same watch as the map (e2e/browser/map_bench.mjs).
import { createRoot } from 'react-dom/client';
import { type Edge, type Node, ReactFlow } from '@xyflow/react';
import '@xyflow/react/dist/style.css';

declare global {
  interface Window {
    __openMap?: () => void;
  }
}

const params = new URLSearchParams(location.search);
const nodeCount = Number(params.get('nodes') ?? '2000');
const edgeCount = Number(params.get('edges') ?? String(nodeCount));

// 40 branches stacked down the page, each card under an earlier one of its branch, like the notebook.
const branches = 40;
const depthOf: number[] = [];
const nodes: Node[] = [];
const edges: Edge[] = [];
const parentOf = (k: number) => (k - branches < branches * 4 ? k % branches : k - branches * 4);
for (let k = 0; k < nodeCount; k++) {
  const parent = k < branches ? -1 : parentOf(k);
  depthOf[k] = parent < 0 ? 0 : depthOf[parent]! + 1;
  nodes.push({ id: `n${k}`, position: { x: depthOf[k]! * 304, y: Math.floor(k / 5) * 142 }, data: { label: `Card ${k}` } });
  if (parent >= 0 && edges.length < edgeCount) edges.push({ id: `e${k}`, source: `n${parent}`, target: `n${k}` });
}
for (let k = 0; edges.length < edgeCount; k++) edges.push({ id: `l${k}`, source: `n${(k * 7) % nodeCount}`, target: `n${(k * 11 + 3) % nodeCount}` });

// The runner starts its clock and then calls `__openMap`, as it does when it opens the notebook's map.
window.__openMap = () =>
  createRoot(document.getElementById('root')!).render(
    <div style={{ width: '100%', height: '100%' }}>
      <ReactFlow nodes={nodes} edges={edges} onlyRenderVisibleElements proOptions={{ hideAttribution: true }} />
    </div>,
  );
