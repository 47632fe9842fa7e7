type Edits = ReadonlyArray<readonly [string, string]>;

/**
 * The fixed-layout renderer shows each page in its own frame scaled into the pane, but gives the view
 * neither the section index nor an overlay of a shown page, so no highlight, search mark or selected
 * place can be drawn on it; and it names the shown page from a side it never sets. Here each frame
 * keeps its section index, gets an overlay scaled as its page is, and the shown page follows the side
 * shown.
 */
export const FIXED_LAYOUT_EDITS: Edits = [
  ['                resolve({\n                    element, iframe,\n', '                resolve({\n                    element, iframe, index,\n'],
  [
    "                marginBlock: 'auto',\n            })\n",
    [
      "                marginBlock: 'auto',",
      "                position: 'relative',",
      '            })',
      '            if (frame.overlayer) Object.assign(frame.overlayer.element.style, {',
      '                width: `${width}px`,',
      '                height: `${height}px`,',
      '                transform: `scale(${scale})`,',
      "                transformOrigin: 'top left',",
      '            })',
      '',
    ].join('\n'),
  ],
  [
    '            this.#render()\n        }\n    }\n    #goLeft() {\n',
    [
      '            this.#render()',
      '        }',
      '        for (const frame of [this.#left, this.#right, this.#center]) {',
      '            if (!frame || frame.blank) continue',
      "            this.dispatchEvent(new CustomEvent('create-overlayer', { detail: {",
      '                doc: frame.iframe.contentDocument, index: frame.index,',
      '                attach: overlayer => {',
      '                    frame.overlayer = overlayer',
      '                    frame.element.append(overlayer.element)',
      '                    this.#render()',
      '                },',
      '            } }))',
      '        }',
      '    }',
      '    #goLeft() {',
      '',
    ].join('\n'),
  ],
  [
    "        const section = spread?.center ?? (this.side === 'left'\n",
    "        const section = spread?.center ?? (this.#side === 'left'\n",
  ],
  [
    [
      '    getContents() {',
      "        return Array.from(this.#root.querySelectorAll('iframe'), frame => ({",
      '            doc: frame.contentDocument,',
      '            // TODO: index, overlayer',
      '        }))',
      '    }',
      '',
    ].join('\n'),
    [
      '    getContents() {',
      '        return [this.#left, this.#right, this.#center]',
      '            .filter(frame => frame && !frame.blank)',
      '            .map(({ iframe, index, overlayer }) => ({ doc: iframe.contentDocument, index, overlayer }))',
      '    }',
      '',
    ].join('\n'),
  ],
];

/**
 * The view wrote the package's language and direction into every section that declares none, which
 * changes its quotation marks, hyphenation and direction; a section keeps its own.
 */
export const DOCUMENT_LANGUAGE_EDITS: Edits = [
  [
    [
      '        // set language and dir if not already set',
      "        doc.documentElement.lang ||= this.language.canonical ?? ''",
      '        if (!this.language.isCJK)',
      "            doc.documentElement.dir ||= this.language.direction ?? ''",
      '',
      '',
    ].join('\n'),
    '',
  ],
];
