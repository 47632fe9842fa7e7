import { Placeholder } from '../shell/components/Placeholder';

export function ActivityPage() {
  return <Placeholder title="Activity" />;
}
