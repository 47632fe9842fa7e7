import { progressLabel, progressValues } from '../model/contents';

/** The place in the whole book; moving it moves the view. Its keys stay with the slider. */
export function BookProgressSlider({ fraction, onMove }: { fraction: number; onMove: (fraction: number) => void }) {
  const { value, percent } = progressValues(fraction);
  return (
    <div className="epub-progress">
      <input
        type="range"
        min={0}
        max={1000}
        value={value}
        aria-label={progressLabel(percent)}
        onChange={(e) => onMove(Number(e.currentTarget.value) / 1000)}
        onKeyDown={(e) => e.stopPropagation()}
      />
      <span className="epub-progress-percent">{percent}%</span>
    </div>
  );
}
