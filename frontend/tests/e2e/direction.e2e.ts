// Texts of the media (titles, artists, application names) in a right-to-left script, too long
// for their line: each takes its own direction, so its start stays in view and its end goes
// to the ellipsis.
import type { Browser, Locator } from 'playwright-core'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { launchBrowser, openPage, type OpenOptions } from './host'
import { app, session, targets } from './host/fixtures'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const HEBREW = 'שירים ארוכים מאוד על הים והרוח בלילה שקט ובבוקר בהיר ליד החוף הרחוק והשקט'
const ARABIC = 'أغاني طويلة جدا عن البحر والريح في ليلة هادئة وصباح مشرق قرب الشاطئ البعيد'
const LATIN = 'A very long English title about the sea and the wind on a quiet night by the far shore'

/** The element's direction, whether its text is cut, and whether its first letter is in view. */
function probe(target: Locator) {
  return target.evaluate((el) => {
    const box = el.getBoundingClientRect()
    const text = [...el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE)!
    const range = document.createRange()
    range.setStart(text, 0)
    range.setEnd(text, 1)
    const first = range.getBoundingClientRect()
    return {
      direction: getComputedStyle(el).direction,
      cut: el.scrollWidth > el.clientWidth,
      firstInView: first.left >= box.left - 0.5 && first.right <= box.right + 0.5,
    }
  })
}

const mixer = (title: string, artist: string): OpenOptions => ({
  label: 'mixer',
  fixture: { sessions: [session({ title, artist })] },
})

it.each<[string, OpenOptions, string, 'rtl' | 'ltr', { emit?: [string, unknown] }?]>([
  ['a Hebrew title in the mixer', mixer(HEBREW, 'Band'), HEBREW, 'rtl'],
  ['an Arabic artist in the mixer', mixer('Song', ARABIC), `${ARABIC} · Cadence`, 'rtl'],
  ['an English title in the mixer', mixer(LATIN, 'Band'), LATIN, 'ltr'],
  ['a Hebrew title under "Playing now"', { fixture: { targets: [{ ...targets[0], title: HEBREW }] } }, HEBREW, 'rtl'],
  ['an Arabic application name under "App volume"', { fixture: { apps: [app({ name: ARABIC })] } }, ARABIC, 'rtl'],
  [
    'a Hebrew title under "Recent"',
    {},
    HEBREW,
    'rtl',
    { emit: ['media-action', { appId: 'Cadence.exe', title: HEBREW, summary: '+30 s → 1:53' }] },
  ],
])('%s keeps its start in view', async (_, options, text, direction, extra) => {
  const { page, host, errors, close } = await openPage(browser, { viewport: { width: 340, height: 760 }, ...options })
  if (options.label === 'mixer') await host.emit('mixer-shown')
  if (extra?.emit) await host.emit(...extra.emit)
  const target = page.getByText(text, { exact: true })
  await target.waitFor()
  expect(await probe(target)).toEqual({ direction, cut: true, firstInView: true })
  expect(errors).toEqual([])
  await close()
})
