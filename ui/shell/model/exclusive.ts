/**
 * Runs one named long operation at a time (import, export, restore). A request made while one
 * runs is dropped, not queued. The listener hears the running name, then null when it ends.
 */
export class ExclusiveOperation {
  private running: string | null = null;

  constructor(private readonly listener: (running: string | null) => void) {}

  async run<T>(name: string, operation: () => T | Promise<T>): Promise<T | undefined> {
    if (this.running !== null) return undefined;
    this.running = name;
    this.listener(name);
    try {
      return await operation();
    } finally {
      this.running = null;
      this.listener(null);
    }
  }
}
