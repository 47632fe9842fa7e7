// The panels the selection popover can show in place of its actions: explain and translate. The page
// that shows the reader fills them through `SelectionPanelsContext`; an empty slot is not offered.
import { type ComponentType, createContext, useContext } from 'react';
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

export interface SelectionPanels {
  explain: ComponentType<SelectionPanelProps> | null;
  translate: ComponentType<SelectionPanelProps> | null;
}

export const SelectionPanelsContext = createContext<SelectionPanels>({ explain: null, translate: null });

export const useSelectionPanels = (): SelectionPanels => useContext(SelectionPanelsContext);
