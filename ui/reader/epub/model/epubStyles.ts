// The style sheet every section gets from the reading preferences, and the renderer's layout settings.

import type { FontFamily, ReadingPreferences, Tone } from '../../model/preferences';

/** The reading preferences the book view uses (margin: percent of the pane at each side). */
export type EpubLook = Pick<ReadingPreferences, 'fontSize' | 'lineHeight' | 'fontFamily' | 'tone' | 'flow' | 'margin'>;

export const DEFAULT_LOOK: EpubLook = { fontSize: 18, lineHeight: 1.6, fontFamily: 'original', tone: 'paper', flow: 'paginated', margin: 6 };

const FONTS: Record<Exclude<FontFamily, 'original'>, string> = {
  serif: 'Georgia, "Iowan Old Style", "Times New Roman", serif',
  sans: '"Inter Variable", Inter, "Segoe UI", system-ui, sans-serif',
};

const TONES: Record<Exclude<Tone, 'paper'>, { scheme: string; background: string; text: string; link: string }> = {
  sepia: { scheme: 'light', background: '#f4ecd8', text: '#42382c', link: '#7a5a2e' },
  night: { scheme: 'dark', background: '#14120f', text: '#e4ded3', link: '#9cc7e8' },
};

const TEXT_BLOCKS = 'p, li, dd, dt, blockquote, h1, h2, h3, h4, h5, h6, td, th, figcaption, cite, em, strong, span, div, section, article';

export function epubStyleSheet(look: EpubLook): string {
  const tone = look.tone === 'paper' ? null : TONES[look.tone];
  const font = look.fontFamily === 'original' ? null : FONTS[look.fontFamily];
  const rules: string[] = ['@namespace epub "http://www.idpf.org/2007/ops";'];
  const html = [
    `font-size: ${look.fontSize}px;`,
    `line-height: ${look.lineHeight};`,
    'hanging-punctuation: allow-end last;',
    'orphans: 2;',
    'widows: 2;',
  ];
  if (tone) html.push(`color-scheme: ${tone.scheme};`, `background: ${tone.background} !important;`, `color: ${tone.text} !important;`);
  rules.push(`html { ${html.join(' ')} }`);
  if (tone) {
    rules.push(
      `body { background: transparent !important; color: ${tone.text} !important; }`,
      `${TEXT_BLOCKS} { background-color: transparent !important; color: inherit !important; }`,
      `a, a * { color: ${tone.link} !important; }`,
    );
  }
  if (look.tone === 'night') rules.push('img, svg, video, picture { filter: brightness(0.82) contrast(1.02); }');
  if (font) rules.push(`html, body, p, li, blockquote, dd, div, span { font-family: ${font} !important; }`);
  rules.push(
    `p, li, blockquote, dd { line-height: ${look.lineHeight}; }`,
    ...['left', 'right', 'center', 'justify'].map((a) => `[align="${a}"] { text-align: ${a}; }`),
    'pre { white-space: pre-wrap !important; }',
    // Sheets made for web pages set minimum widths that push text past a page's column.
    'body, body div, body section, body article, body main { min-width: 0 !important; }',
    '::highlight(tts-speaking) { background: rgba(130, 175, 255, 0.42); }',
    'aside[epub|type~="endnote"], aside[epub|type~="footnote"], aside[epub|type~="note"], aside[epub|type~="rearnote"] { display: none; }',
  );
  return rules.join('\n');
}

/**
 * The renderer's attributes for the layout preferences, and the colour behind the sections: where a
 * section ends before the pane does (the scrolled flow) the pane shows the tone, not the app's own.
 */
export const layoutAttributes = (look: EpubLook) => ({
  flow: look.flow,
  gap: `${look.margin}%`,
  background: look.tone === 'paper' ? '' : TONES[look.tone].background,
});
