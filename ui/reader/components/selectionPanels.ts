// The panels the selection popover shows in place of its actions: the study assistant's explain and
// translate panels plug in here. Until one is set the popover does not offer it.
import type { ComponentType } from 'react';
import type { MarkerColor } from '../../kit/model/markers';

export interface PanelOffset {
  x: number;
  y: number;
}

export interface SelectionPanelProps {
  text: string;
  /** The book's title; the explain panel only. */
  source?: string;
  markerColor: MarkerColor;
  offset: PanelOffset;
  onOffsetChange: (offset: PanelOffset) => void;
  /** The popover's content element, which the panel moves and sizes. */
  content: HTMLElement | null;
  /** Back to the popover's actions; the offset goes back to (0, 0). */
  onBack: () => void;
  /** An excerpt in the current colour with the panel's text as its note, opened for editing. */
  onExcerpt: (note: string) => void;
}

export const ExplainPanel: ComponentType<SelectionPanelProps> | null = null;
export const TranslatePanel: ComponentType<SelectionPanelProps> | null = null;
