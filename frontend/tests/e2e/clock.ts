// Steps for pages opened with a paused clock (openPage's `clock` option).
import type { Page } from 'playwright-core'

/** Moves the page's clock on; also delivers the stand-in's answers, which come on a timer. */
export const step = (page: Page, ms: number) => page.clock.runFor(ms)

/** Steps the page's clock a millisecond at a time until `ready` holds (10 s of real time at most). */
export async function until(page: Page, ready: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + 10_000
  while (!(await ready())) {
    if (Date.now() > deadline) throw new Error('the page did not get there in time')
    await step(page, 1)
  }
}
