import { type KeyboardEvent, type ReactNode, useRef, useState } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../../kit/components/Tooltip';
import { cn } from '../../kit/model/cn';
import type { Rotation } from '../../books/anchor';
import type { Tone } from '../model/preferences';
import type { CaptureMode } from './capture/region';
import { canZoomIn, canZoomOut, pageFieldTarget, pageFieldText, shownFit } from './pdfReaderModel';
import type { Fit } from './viewGeometry';

const glyph = (d: ReactNode) => (
  <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    {d}
  </svg>
);
const icons = {
  sidebar: glyph(<><rect x="3" y="4" width="18" height="16" rx="2" /><path d="M9 4v16" /></>),
  find: glyph(<><circle cx="11" cy="11" r="6" /><path d="m20 20-4.5-4.5" /></>),
  area: glyph(<><path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4" /><rect x="8" y="8" width="8" height="8" rx="1" /></>),
  lasso: glyph(<><path d="M12 5c5 0 8 2.2 8 5s-3.6 5-8 5-8-2.2-8-5 3-5 8-5Z" strokeDasharray="3 2" /><path d="M7 14c-1 2 0 4 2 5" /></>),
  recall: glyph(<><path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12Z" /><circle cx="12" cy="12" r="3" /></>),
  view: glyph(<><rect x="5" y="3" width="14" height="18" rx="2" /><path d="M9 8h6M9 12h6M9 16h4" /></>),
  minus: glyph(<path d="M6 12h12" />),
  plus: glyph(<path d="M12 6v12M6 12h12" />),
};

interface ToolProps {
  label: string;
  title: string;
  shortcut?: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}

function Tool({ label, title, shortcut, pressed, disabled, onClick, children }: ToolProps) {
  return (
    <button
      type="button"
      className={cn('reader-tool', pressed && 'is-pressed')}
      aria-label={label}
      aria-keyshortcuts={shortcut}
      aria-pressed={pressed}
      title={title}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export interface PdfToolbarProps {
  title: string;
  open: boolean;
  sidebarOpen: boolean;
  onSidebar: () => void;
  findOpen: boolean;
  onFind: () => void;
  captureMode: CaptureMode | null;
  onCapture: (mode: CaptureMode) => void;
  recallMode: boolean;
  onRecall: () => void;
  /** The read-aloud button and its options, when read aloud is supported. */
  readAloud?: ReactNode;
  fit: Fit;
  rotation: Rotation;
  tone: Tone;
  onFit: (fit: Fit) => void;
  onRotate: (rotation: Rotation) => void;
  onTone: (tone: Tone) => void;
  page: number;
  pageCount: number;
  onPage: (page: number) => void;
  zoom: number;
  /** The pages' drawn size against their printed size, shown as the zoom figure once known. */
  scale: number | null;
  onZoom: (zoom: number) => void;
}

const tones: { value: Tone; label: string; hint: string }[] = [
  { value: 'paper', label: 'Paper', hint: 'The document as printed' },
  { value: 'sepia', label: 'Sepia', hint: 'Warm tint for long sessions' },
  { value: 'night', label: 'Night', hint: 'Inverted for dark rooms' },
];

export function PdfToolbar(p: PdfToolbarProps) {
  const percent = Math.round((p.scale ?? p.zoom) * 100);
  return (
    <div className="pdf-toolbar" role="toolbar" aria-label="Reader">
      <Tool label="Reader sidebar" title="Contents and excerpts" pressed={p.sidebarOpen} onClick={p.onSidebar}>
        {icons.sidebar}
      </Tool>
      <span className="pdf-toolbar-title" title={p.title}>
        {p.title}
      </span>
      {p.open && (
        <>
          <Tool label="Find in document" shortcut="Control+F" title="Find in document (Ctrl+F)" pressed={p.findOpen} onClick={p.onFind}>
            {icons.find}
          </Tool>
          <Tool label="Area excerpt" shortcut="R" title="Area excerpt (R; drag a rectangle)" pressed={p.captureMode === 'rect'} onClick={() => p.onCapture('rect')}>
            {icons.area}
          </Tool>
          <Tool
            label="Lasso excerpt"
            shortcut="Shift+R"
            title="Lasso excerpt (Shift+R; draw round the artwork)"
            pressed={p.captureMode === 'lasso'}
            onClick={() => p.onCapture('lasso')}
          >
            {icons.lasso}
          </Tool>
          <Tool
            label="Recall mode"
            shortcut="Control+R"
            title="Recall mode: excerpts hide until you recall them (Ctrl+R)"
            pressed={p.recallMode}
            onClick={p.onRecall}
          >
            {icons.recall}
          </Tool>
          {p.readAloud}
          <span className="pdf-toolbar-gap" />
          <PageViewMenu {...p} />
          <PageField page={p.page} pageCount={p.pageCount} onPage={p.onPage} />
          <span className="pdf-toolbar-zoom">
            <Tool label="Zoom out" title="Zoom out" disabled={!canZoomOut(p.zoom)} onClick={() => p.onZoom(p.zoom / 1.2)}>
              {icons.minus}
            </Tool>
            <span className="pdf-toolbar-percent" role="status" aria-label={`Zoom ${percent} percent`}>
              {percent}%
            </span>
            <Tool label="Zoom in" title="Zoom in" disabled={!canZoomIn(p.zoom)} onClick={() => p.onZoom(p.zoom * 1.2)}>
              {icons.plus}
            </Tool>
          </span>
        </>
      )}
    </div>
  );
}

function PageViewMenu({ fit, zoom, rotation, tone, onFit, onRotate, onTone }: PdfToolbarProps) {
  const changed = rotation !== 0 || fit === 'page' || tone !== 'paper';
  return (
    <DropdownMenu>
      <TooltipProvider delayDuration={300}>
        <Tooltip>
          <TooltipTrigger asChild>
            <DropdownMenuTrigger asChild>
              <button type="button" className={cn('reader-tool', changed && 'is-pressed')} aria-label="Page view">
                {icons.view}
              </button>
            </DropdownMenuTrigger>
          </TooltipTrigger>
          <TooltipContent>Fit, rotation and page tone</TooltipContent>
        </Tooltip>
      </TooltipProvider>
      <DropdownMenuContent align="end" className="pdf-view-menu">
        <DropdownMenuLabel>Fit</DropdownMenuLabel>
        {/* A zoomed page is fitted to neither: choosing a fit then fits the page again. */}
        <DropdownMenuRadioGroup value={shownFit(fit, zoom) ?? ''} onValueChange={(v) => onFit(v === 'page' ? 'page' : 'width')}>
          <DropdownMenuRadioItem value="width">Fit width</DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="page">Fit page</DropdownMenuRadioItem>
        </DropdownMenuRadioGroup>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Rotate</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => onRotate(((rotation + 270) % 360) as Rotation)}>Left</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onRotate(((rotation + 90) % 360) as Rotation)}>
          Right <span className="pdf-view-menu-hint">{rotation}°</span>
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Page tone</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={tone} onValueChange={(v) => onTone(tones.find((t) => t.value === v)?.value ?? 'paper')}>
          {tones.map((t) => (
            <DropdownMenuRadioItem key={t.value} value={t.value}>
              <span className="pdf-view-menu-tone">
                {t.label}
                <span className="pdf-view-menu-hint">{t.hint}</span>
              </span>
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function PageField({ page, pageCount, onPage }: { page: number; pageCount: number; onPage: (page: number) => void }) {
  const [typed, setShown] = useState<string | null>(null);
  // The blur that Escape or Enter causes runs before the state is updated: it reads this.
  const latest = useRef<string | null>(null);
  const setTyped = (text: string | null) => {
    latest.current = text;
    setShown(text);
  };
  // The click that focuses the field keeps the number selected: the web view's own handling of
  // that mouse release would put the caret where it landed, and digits typed would go in beside
  // the old ones. Later clicks place the caret.
  const justFocused = useRef(false);
  const leave = (el: HTMLInputElement) => el.blur();
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    justFocused.current = false;
    if (e.key === 'Enter') leave(e.currentTarget);
    if (e.key === 'Escape') {
      setTyped(null);
      leave(e.currentTarget);
    }
  };
  return (
    <span className="pdf-page-field" data-own-keys="">
      <input
        inputMode="numeric"
        aria-label={`Page ${page} of ${pageCount} — type a page number to jump`}
        value={typed ?? String(page)}
        // Shows the current page until something is typed: leaving an untouched field opens nothing.
        onFocus={(e) => {
          justFocused.current = true;
          e.currentTarget.select();
        }}
        onMouseUp={(e) => {
          if (justFocused.current) e.preventDefault();
          justFocused.current = false;
        }}
        onChange={(e) => setTyped(pageFieldText(e.target.value))}
        onKeyDown={onKeyDown}
        onBlur={() => {
          const target = latest.current === null ? null : pageFieldTarget(latest.current, pageCount);
          setTyped(null);
          if (target !== null) onPage(target);
        }}
      />
      <span className="pdf-page-count">/ {pageCount}</span>
    </span>
  );
}
