import { PaneEmpty } from '../../kit/components/PaneEmpty';
import { MapCanvas, type MapCanvasViewProps } from '../map/canvas/MapCanvas';

export type MapPaneProps = MapCanvasViewProps;

/** The Map tab: the notebook's cards on the map canvas. */
export function MapPane(props: MapPaneProps) {
  return (
    <div className="map-pane" data-testid="map-pane">
      {props.cards.length === 0 ? (
        <PaneEmpty title="No cards yet" text="Excerpts you make in the reader appear here as cards of the map." />
      ) : (
        <MapCanvas {...props} />
      )}
    </div>
  );
}
