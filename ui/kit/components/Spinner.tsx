import { cn } from '../model/cn';
import { type IconProps, LoaderIcon } from './icons';

export function Spinner({ className, ...props }: IconProps) {
  return (
    <LoaderIcon
      data-slot="spinner"
      role="status"
      aria-label="Loading"
      aria-hidden={undefined}
      className={cn('kit-spinner', className)}
      {...props}
    />
  );
}
