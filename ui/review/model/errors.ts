/** The text of a failed command or any other thrown value. */
export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
