import { Placeholder } from '../shell/components/Placeholder';

export function SearchPage() {
  return <Placeholder title="Search everything" />;
}
