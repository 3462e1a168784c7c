// Measures the settings view with a long list of rules in headless Chromium with the stand-in
// host:
// 1. the time from navigation to the first frame that shows every rule;
// 2. the time from a key typed into a rule's text field, or into the global "Back" length
//    (which every rule shows as its placeholder), to the next frame after it.
//   npm run bench            (RULES=12000 SAMPLES=40 npm run bench for other figures)
import { mkdirSync, writeFileSync } from 'node:fs'
import type { Locator, Page } from 'playwright-core'
import { it } from 'vitest'
import type { AppRule } from '../src/shared/types'
import { launchBrowser, openPage } from '../tests/e2e/host'
import { settings } from '../tests/e2e/host/fixtures'

const RULES = Number(process.env.RULES ?? 1000)
const SAMPLES = Number(process.env.SAMPLES ?? 20)

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b)
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))]
  const r = (x: number) => Math.round(x * 10) / 10
  return { median: r(q(0.5)), p90: r(q(0.9)), min: r(s[0]), max: r(s[s.length - 1]) }
}

const rules: AppRule[] = Array.from({ length: RULES }, (_, i) => ({
  app: `App${i}.exe`,
  mode: i % 2 ? 'seek' : 'track',
  backSeconds: i % 3 ? null : 10,
  forwardSeconds: null,
}))

/** From each key's event to the frame after it, in the page's own clock. */
async function keyToFrame(page: Page, field: Locator, keys: string[]): Promise<number[]> {
  await field.focus()
  await page.evaluate(() => {
    const w = window as unknown as { __keyTimes: number[] }
    w.__keyTimes = []
    document.addEventListener(
      'keydown',
      (e) => {
        const at = e.timeStamp
        requestAnimationFrame(() => setTimeout(() => w.__keyTimes.push(performance.now() - at)))
      },
      true,
    )
  })
  for (const [i, key] of keys.entries()) {
    await page.keyboard.press(key)
    await page.waitForFunction((n) => (window as unknown as { __keyTimes: number[] }).__keyTimes.length > n, i, {
      polling: 5,
    })
  }
  return page.evaluate(() => (window as unknown as { __keyTimes: number[] }).__keyTimes)
}

it(`measures the settings view with ${RULES} rules`, async () => {
  const browser = await launchBrowser()
  const load: number[] = []
  let typing: number[] = []
  let globalLength: number[] = []
  try {
    for (let i = 0; i < Math.max(1, Math.round(SAMPLES / 4)); i++) {
      const { page, close } = await openPage(browser, { fixture: { settings: { ...settings, rules } }, noWait: true })
      await page.waitForFunction((n) => document.querySelectorAll('[aria-label="Remove rule"]').length === n, RULES, {
        polling: 'raf',
        timeout: 120_000,
      })
      load.push(
        await page.evaluate(
          () => new Promise<number>((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now())))),
        ),
      )
      if (i === 0) {
        const keys = Array.from({ length: SAMPLES }, (_, k) => (k % 2 ? 'Backspace' : 'x'))
        typing = await keyToFrame(page, page.locator('input[placeholder="Spotify"]').first(), keys)
        const digits = Array.from({ length: SAMPLES }, (_, k) => (k % 2 ? 'Backspace' : '5'))
        globalLength = await keyToFrame(page, page.locator('input[type=number]').first(), digits)
      }
      await close()
    }
  } finally {
    await browser.close()
  }
  const figures = {
    rules: RULES,
    'navigation → every rule on screen, ms': stats(load),
    "a key in a rule's text field → next frame, ms": stats(typing),
    'a key in the global "Back" → next frame, ms': stats(globalLength),
  }
  console.log(JSON.stringify(figures, null, 2))
  mkdirSync('test-results', { recursive: true })
  writeFileSync(`test-results/bench-settings-${RULES}.json`, JSON.stringify(figures, null, 2))
})
