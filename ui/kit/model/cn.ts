type ClassValue = string | false | null | undefined;

/**
 * Joins class names, the kit's own first. Kit rules live in a cascade layer, so a caller's
 * unlayered rule for a later class wins over the kit's for the same property.
 */
export function cn(...classes: ClassValue[]): string {
  return classes.filter(Boolean).join(' ');
}
