import { Component, lazy, type ReactNode, Suspense } from 'react';
import { errorText } from '../kit/model/errorText';
import { PaneEmpty } from '../kit/components/PaneEmpty';
import type { ReaderPaneProps } from './readerPaneProps';

// The book engines load with their reader, not with the workspace.
const PdfReader = lazy(() => import('./pdf/PdfReader').then((m) => ({ default: m.PdfReader })));
const EpubReader = lazy(() =>
  import('./epub/components/EpubReader').then((m) => ({ default: m.EpubReader })),
);

interface FrameProps {
  document: ReaderPaneProps['document'];
  children: ReactNode;
}

/** A reader that fails to load or render shows its error in the pane; the workspace goes on. */
class ReaderFailure extends Component<FrameProps, { error: string | null }> {
  override state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: errorText(error) };
  }

  override render() {
    const { document, children } = this.props;
    if (this.state.error === null) return children;
    return (
      <div className="reader-pane" data-document-id={document.id} data-reader-kind={document.kind}>
        <PaneEmpty title="This document could not be opened" text={this.state.error} />
      </div>
    );
  }
}

/** The reader of the active document: the PDF or the EPUB reader by the document's kind. */
export function ReaderPane(props: ReaderPaneProps) {
  const { document } = props;
  const Reader = document.kind === 'epub' ? EpubReader : PdfReader;
  return (
    <ReaderFailure key={document.id} document={document}>
      <Suspense
        fallback={
          <div className="reader-pane" data-document-id={document.id} data-reader-kind={document.kind}>
            <PaneEmpty title={document.title} text="Opening…" />
          </div>
        }
      >
        <Reader {...props} />
      </Suspense>
    </ReaderFailure>
  );
}
