import { Placeholder } from '../shell/components/Placeholder';

export function ReviewPage() {
  return <Placeholder title="Review" />;
}
