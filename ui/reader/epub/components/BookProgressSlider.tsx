import { progressLabel, progressValues } from '../model/contents';

/**
 * The place in the whole book; moving it moves the view. Its keys stay with the slider. In a book
 * whose pages turn right to left it fills from the right.
 */
export function BookProgressSlider({ fraction, rtl = false, onMove }: { fraction: number; rtl?: boolean; onMove: (fraction: number) => void }) {
  const { value, percent } = progressValues(fraction);
  return (
    <div className="epub-progress" dir={rtl ? 'rtl' : undefined}>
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
