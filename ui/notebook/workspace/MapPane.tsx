import { MapCanvas, type MapCanvasViewProps } from '../map/canvas/MapCanvas';

export type MapPaneProps = MapCanvasViewProps;

/** The Map tab: the notebook's cards on the map canvas, mounted with or without cards (its undo history lives there). */
export function MapPane(props: MapPaneProps) {
  return (
    <div className="map-pane" data-testid="map-pane">
      <MapCanvas {...props} />
    </div>
  );
}
