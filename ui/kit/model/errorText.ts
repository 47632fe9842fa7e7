/** The text of a thrown value, as the notices and marks show it. */
export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
