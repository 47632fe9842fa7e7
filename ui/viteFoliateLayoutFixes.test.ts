import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { fixDocumentLanguage, fixFixedLayout } from './viteFoliateFixes';

const installed = (file: string) => readFileSync(join(import.meta.dirname, 'node_modules/foliate-js', file), 'utf8');

describe('the fixed-layout and language fixes', () => {
  it('give the installed fixed-layout renderer indexes, overlays and the shown side', () => {
    const fixed = fixFixedLayout(installed('fixed-layout.js'));
    expect(fixed).toContain("this.dispatchEvent(new CustomEvent('create-overlayer'");
    expect(fixed).toContain('({ doc: iframe.contentDocument, index, overlayer })');
    expect(fixed).not.toContain("this.side === 'left'");
    expect(fixed).not.toContain('TODO: index, overlayer');
  });

  it('leave a section its own language and direction in the installed view', () => {
    const fixed = fixDocumentLanguage(installed('view.js'));
    expect(fixed).not.toMatch(/documentElement\.(lang|dir) \|\|=/);
    expect(fixed).toContain("this.#emit('load', { doc, index })");
  });

  it('refuse a renderer they were not made for', () => {
    expect(() => fixFixedLayout(installed('fixed-layout.js').replace('TODO: index, overlayer', 'done'))).toThrow(/fixed-layout\.js changed/);
  });
});
