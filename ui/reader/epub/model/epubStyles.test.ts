import { describe, expect, it } from 'vitest';
import { DEFAULT_LOOK, epubStyleSheet, layoutAttributes } from './epubStyles';

describe('epubStyleSheet', () => {
  it('paper with the original typeface sets size and spacing and no colours or fonts', () => {
    const css = epubStyleSheet({ ...DEFAULT_LOOK, fontSize: 20, lineHeight: 1.5 });
    expect(css.startsWith('@namespace epub "http://www.idpf.org/2007/ops";')).toBe(true);
    expect(css).toContain('html { font-size: 20px; line-height: 1.5; hanging-punctuation: allow-end last; orphans: 2; widows: 2; }');
    expect(css).not.toMatch(/color:|color-scheme|font-family|filter/);
    expect(css).toContain('::highlight(tts-speaking) { background: rgba(130, 175, 255, 0.42); }');
    expect(css).toContain('aside[epub|type~="footnote"]');
    expect(css).toContain('body, body div, body section, body article, body main { min-width: 0 !important; }');
  });

  it.each([
    { tone: 'sepia', has: ['color-scheme: light;', 'background: #f4ecd8 !important;', 'color: #42382c !important;', 'a, a * { color: #7a5a2e !important; }'], lacks: ['filter'] },
    { tone: 'night', has: ['color-scheme: dark;', 'background: #14120f !important;', 'a, a * { color: #9cc7e8 !important; }', 'filter: brightness(0.82) contrast(1.02)'], lacks: [] },
  ] as const)('$tone tone recolours text, body and links', ({ tone, has, lacks }) => {
    const css = epubStyleSheet({ ...DEFAULT_LOOK, tone });
    for (const text of has) expect(css).toContain(text);
    for (const text of lacks) expect(css).not.toContain(text);
    expect(css).toContain('body { background: transparent !important;');
  });

  it.each([
    ['serif', 'Georgia, "Iowan Old Style", "Times New Roman", serif'],
    ['sans', '"Inter Variable", Inter, "Segoe UI", system-ui, sans-serif'],
  ] as const)('the %s typeface overrides the book fonts', (fontFamily, list) => {
    expect(epubStyleSheet({ ...DEFAULT_LOOK, fontFamily })).toContain(`html, body, p, li, blockquote, dd, div, span { font-family: ${list} !important; }`);
  });

  it.each([
    { tone: 'paper', background: '' },
    { tone: 'sepia', background: '#f4ecd8' },
    { tone: 'night', background: '#14120f' },
  ] as const)('maps flow, margin and the $tone tone behind the sections to the renderer', ({ tone, background }) => {
    expect(layoutAttributes({ ...DEFAULT_LOOK, tone, flow: 'scrolled', margin: 8 })).toEqual({ flow: 'scrolled', gap: '8%', background });
  });
});
