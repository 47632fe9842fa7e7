import { PaneEmpty, type ReaderPaneProps } from '../notebook/workspace/panes';
import { EpubReader } from './epub/components/EpubReader';
import { PdfReader } from './pdf/PdfReader';

/** The reader of the active document: the PDF or the EPUB reader by the document's kind. */
export function ReaderPane(props: ReaderPaneProps) {
  const { document, cards } = props;
  if (document.kind === 'pdf') return <PdfReader key={document.id} {...props} />;
  if (document.kind === 'epub') return <EpubReader key={document.id} {...props} />;
  const count = cards.length;
  return (
    <div className="reader-pane" data-document-id={document.id} data-reader-kind={document.kind}>
      <PaneEmpty
        title={document.title}
        text={`The reader for this kind of document opens here. ${count} ${count === 1 ? 'excerpt' : 'excerpts'} from this source.`}
      />
    </div>
  );
}
