import { useSourceIndexStates } from '../../shell/bridge/assistant';
import { SourceIndexStatus } from './SourceIndexStatus';

/** The index line of one source among `documentIds`, once its record has arrived. */
export function AttachedSourceIndex({ documentIds, documentId }: { documentIds: readonly string[]; documentId: string }) {
  const states = useSourceIndexStates(documentIds);
  const source = states.data?.find((s) => s.documentId === documentId);
  return source ? <SourceIndexStatus source={source} /> : null;
}
