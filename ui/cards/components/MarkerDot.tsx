import { isMarkerColor, markerColorVars } from '../../kit/model/markers';

/** The marker colour variable of a card, yellow for an unknown colour. */
export const markerVar = (color: string) => markerColorVars[isMarkerColor(color) ? color : 'yellow'];

export function MarkerDot({ color }: { color: string }) {
  return <span className="cards-dot" style={{ background: markerVar(color) }} aria-hidden="true" />;
}

/** Tag names as "#name" chips. */
export function TagChips({ names }: { names: readonly string[] }) {
  if (names.length === 0) return null;
  return (
    <span className="cards-tags">
      {names.map((name) => (
        <span key={name} className="cards-tag">
          #{name}
        </span>
      ))}
    </span>
  );
}
