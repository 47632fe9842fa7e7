import { useState } from 'react';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../../kit/components/Tooltip';
import { cn } from '../../kit/model/cn';
import { defaultReadingPreferences, isDefaultReadingPreferences, numberRules, type Flow, type ReadingPreferences } from '../model/preferences';
import { useReadingPreferences } from './useReadingPreferences';
import './reader.css';

type NumberField = 'fontSize' | 'lineHeight' | 'margin';
type ChoiceField = 'fontFamily' | 'flow' | 'tone';

const steppers: { field: NumberField; label: string; step: number; show: (v: number) => string }[] = [
  { field: 'fontSize', label: 'Text size', step: 1, show: (v) => `${v} px` },
  { field: 'lineHeight', label: 'Line height', step: 0.1, show: (v) => v.toFixed(1) },
  { field: 'margin', label: 'Margins', step: 1, show: (v) => `${v} %` },
];

const choices: { field: ChoiceField; label: string; options: { value: string; label: string }[] }[] = [
  { field: 'fontFamily', label: 'Typeface', options: [{ value: 'original', label: 'Book' }, { value: 'serif', label: 'Serif' }, { value: 'sans', label: 'Sans' }] },
  { field: 'flow', label: 'Layout', options: [{ value: 'paginated', label: 'Pages' }, { value: 'scrolled', label: 'Scroll' }] },
  { field: 'tone', label: 'Page tone', options: [{ value: 'paper', label: 'Paper' }, { value: 'sepia', label: 'Sepia' }, { value: 'night', label: 'Night' }] },
];

/** A layout kept for the open book alone instead of the preferences of every book. */
export interface BookFlowChoice {
  value: Flow;
  choose: (flow: Flow) => void;
}

/** Text size, line height, margins, typeface, layout and page tone of the reading preferences. */
export function TextLayoutPanel({ bookFlow }: { bookFlow?: BookFlowChoice }) {
  const [preferences, setPreferences] = useReadingPreferences();
  const prefs = bookFlow ? { ...preferences, flow: bookFlow.value } : preferences;
  const update = (change: Partial<ReadingPreferences>) => (bookFlow && change.flow ? bookFlow.choose(change.flow) : setPreferences(change));
  return (
    <div className="text-layout-panel">
      {steppers.map(({ field, label, step, show }) => {
        const { min, max } = numberRules[field];
        const value = prefs[field];
        const name = label.toLowerCase();
        return (
          <div key={field} className="text-layout-row">
            <span className="text-layout-label">{label}</span>
            <div className="text-layout-stepper">
              <button type="button" aria-label={`Decrease ${name}`} disabled={value <= min} onClick={() => update({ [field]: value - step })}>
                −
              </button>
              <output aria-live="polite">{show(value)}</output>
              <button type="button" aria-label={`Increase ${name}`} disabled={value >= max} onClick={() => update({ [field]: value + step })}>
                +
              </button>
            </div>
          </div>
        );
      })}
      {choices.map(({ field, label, options }) => (
        <div key={field} className="text-layout-row is-choice">
          <span className="text-layout-label" id={`text-layout-${field}`}>
            {label}
          </span>
          <div className="text-layout-choices" role="radiogroup" aria-labelledby={`text-layout-${field}`}>
            {options.map((o) => (
              <button
                key={o.value}
                type="button"
                role="radio"
                aria-checked={prefs[field] === o.value}
                className={cn(prefs[field] === o.value && 'is-current')}
                onClick={() => update({ [field]: o.value } as Partial<ReadingPreferences>)}
              >
                {o.label}
              </button>
            ))}
          </div>
        </div>
      ))}
      <button
        type="button"
        className="text-layout-reset"
        disabled={isDefaultReadingPreferences(preferences)}
        onClick={() => setPreferences({ ...defaultReadingPreferences })}
      >
        Reset to defaults
      </button>
    </div>
  );
}

/** The toolbar button "Text and layout" with its panel. */
export function TextLayoutButton({ className, bookFlow }: { className?: string; bookFlow?: BookFlowChoice }) {
  const [open, setOpen] = useState(false);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <TooltipProvider delayDuration={300}>
        <Tooltip>
          <TooltipTrigger asChild>
            <PopoverTrigger asChild>
              <button type="button" className={cn('reader-tool', className)} aria-label="Text and layout" aria-pressed={open}>
                Aa
              </button>
            </PopoverTrigger>
          </TooltipTrigger>
          <TooltipContent>Text size, layout and tone</TooltipContent>
        </Tooltip>
      </TooltipProvider>
      <PopoverContent align="end" className="text-layout-popover" aria-label="Text and layout">
        <TextLayoutPanel bookFlow={bookFlow} />
      </PopoverContent>
    </Popover>
  );
}
