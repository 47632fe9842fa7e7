import { type ReaderPaneProps } from '../notebook/workspace/panes';
import { EpubReader } from './epub/components/EpubReader';
import { PdfReader } from './pdf/PdfReader';

/** The reader of the active document: the PDF or the EPUB reader by the document's kind. */
export function ReaderPane(props: ReaderPaneProps) {
  const { document } = props;
  if (document.kind === 'pdf') return <PdfReader key={document.id} {...props} />;
  return <EpubReader key={document.id} {...props} />;
}
