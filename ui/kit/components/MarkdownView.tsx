import { Fragment, type ReactNode } from 'react';
import { cn } from '../model/cn';
import { type MarkdownBlock, parseInline, parseMarkdownBlocks } from '../model/markdown';

export type Decorate = (text: string, key: string) => ReactNode;

/** The inline pieces of a block's text as React nodes; nothing is read as HTML. */
export function renderInlineMarkdown(text: string, keyPrefix: string, decorate?: Decorate): ReactNode[] {
  return parseInline(text).map((piece, n) => {
    if (piece.type === 'text') {
      const key = `${keyPrefix}p${n}`;
      return <Fragment key={key}>{decorate ? decorate(piece.text, key) : piece.text}</Fragment>;
    }
    const key = `${keyPrefix}i${n}`;
    switch (piece.type) {
      case 'code':
        return (
          <code key={key} className="kit-md-code">
            {piece.text}
          </code>
        );
      case 'strong':
        return (
          <strong key={key} className="kit-md-strong">
            {piece.text}
          </strong>
        );
      case 'strike':
        return (
          <s key={key} className="kit-md-strike">
            {piece.text}
          </s>
        );
      case 'em':
        return <em key={key}>{piece.text}</em>;
      case 'link':
        // Shown as text only: the target is never opened or fetched.
        return (
          <span key={key} className="kit-md-link" title={piece.target}>
            {piece.label !== '' ? piece.label : piece.target}
          </span>
        );
    }
  });
}

function Block({ block, blockKey, decorate }: { block: MarkdownBlock; blockKey: string; decorate?: Decorate }) {
  switch (block.type) {
    case 'heading': {
      const Heading = (['h3', 'h4', 'h5'] as const)[block.level - 1]!;
      return <Heading className={`kit-md-h${block.level}`}>{renderInlineMarkdown(block.text, blockKey, decorate)}</Heading>;
    }
    case 'paragraph':
      return <p className="kit-md-p">{renderInlineMarkdown(block.text, blockKey, decorate)}</p>;
    case 'quote':
      return <blockquote className="kit-md-quote">{renderInlineMarkdown(block.text, blockKey, decorate)}</blockquote>;
    case 'code':
      return <pre className="kit-md-pre">{block.text}</pre>;
    case 'rule':
      return <hr className="kit-md-rule" />;
    case 'list': {
      const items = block.items.map((item, i) => (
        <li key={i}>{renderInlineMarkdown(item, `${blockKey}l${i}`, decorate)}</li>
      ));
      return block.ordered ? (
        <ol className="kit-md-list" start={block.start}>
          {items}
        </ol>
      ) : (
        <ul className="kit-md-list">{items}</ul>
      );
    }
  }
}

export interface MarkdownViewProps {
  source: string;
  className?: string;
  decorate?: Decorate;
}

/** A note's Markdown subset; renders nothing at all when the source has no blocks. */
export function MarkdownView({ source, className, decorate }: MarkdownViewProps) {
  const blocks = parseMarkdownBlocks(source);
  if (blocks.length === 0) return null;
  return (
    <div data-slot="markdown" className={cn('kit-md', className)}>
      {blocks.map((block, i) => (
        <Block key={i} block={block} blockKey={`b${i}`} decorate={decorate} />
      ))}
    </div>
  );
}
