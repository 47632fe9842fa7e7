import type { CardTag } from '../../shell/bridge/types';
import { MapCanvas } from '../map/canvas/MapCanvas';
import { type MapCanvasProps, PaneEmpty } from './panes';

export interface MapPaneProps extends MapCanvasProps {
  cardTags: CardTag[];
}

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
