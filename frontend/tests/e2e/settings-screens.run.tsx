// The settings window in light and dark mode, as a user sees it after a few key presses, and
// its rules at the window's default and minimum widths, for docs/screens/. A fixed locale, time zone and clock keep the times under "Recent" the same
// on every run.  npm run screenshots
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { it } from 'vitest'
import type { MediaAction, MediaTarget, Settings } from '../../src/shared/types'
import { launchBrowser, openPage } from './host'
import { until } from './clock'
import { settings, targets } from './host/fixtures'

const OUT = path.resolve('../docs/screens')
const START = new Date('2025-05-06T13:05:09Z')

const shownSettings: Settings = {
  ...settings,
  rules: [...settings.rules, { app: 'Podpilot', mode: 'seek', backSeconds: 10, forwardSeconds: 45 }],
}

const shownTargets: MediaTarget[] = [
  ...targets,
  {
    appId: 'msedge!tab42',
    title: 'Lo-fi radio – beats to study to',
    playing: true,
    canSeek: false,
    canSkip: false,
    positionMs: null,
    durationMs: null,
    isCurrent: false,
    episode: false,
  },
]

const actions: [number, MediaAction][] = [
  [0, { appId: 'Cadence.exe', title: 'Harbour Lights', summary: '+30 s → 1:53' }],
  [4_000, { appId: 'Cadence.exe', title: 'Harbour Lights', summary: '−15 s → 1:42' }],
  [65_000, { appId: 'Podpilot.exe', title: 'Episode 112: Slack Water', summary: '+45 s → 22:50' }],
  [70_000, { appId: 'cadence.exe', title: 'Cadence', summary: 'Volume 45%' }],
]

it('takes screenshots of the settings window', async () => {
  mkdirSync(OUT, { recursive: true })
  const browser = await launchBrowser()
  try {
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page, host, close } = await openPage(browser, {
        label: 'main',
        colorScheme,
        locale: 'en-GB',
        timezoneId: 'Europe/London',
        clock: START,
        fixture: { settings: shownSettings, targets: shownTargets, autostart: true },
      })
      await until(page, async () => (await page.getByRole('slider').count()) > 0)
      for (const [wait, action] of actions) {
        await page.clock.runFor(wait)
        await host.emit('media-action', action)
      }
      await page.clock.runFor(1)
      await page.mouse.move(0, 0)
      const file = path.join(OUT, `settings-${colorScheme}.png`)
      await page.screenshot({ path: file, fullPage: true })
      await close()
      console.log(`wrote ${file}`)
    }
    // The rules, whose fields wrap as the window narrows: at its default and minimum widths.
    for (const viewport of [
      { width: 560, height: 760 },
      { width: 420, height: 480 },
    ]) {
      const { page, close } = await openPage(browser, {
        label: 'main',
        viewport,
        clock: START,
        fixture: { settings: shownSettings, targets: shownTargets, autostart: true },
      })
      const rules = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Per-app rules' }) })
      await until(page, async () => (await rules.getByRole('combobox').count()) > 0)
      const file = path.join(OUT, `settings-rules-${viewport.width}.png`)
      await rules.screenshot({ path: file })
      await close()
      console.log(`wrote ${file}`)
    }
  } finally {
    await browser.close()
  }
})
