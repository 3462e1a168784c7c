// The mixer for docs/screens/mixer.png: a playing card with artwork at 1.5×, a paused untitled
// one that cannot seek, the Volume section open with a playing, a muted and the system entry.
// Taken at the height the page reports, as the program sizes the window, on a transparent
// background. test-results/screens/ gets it in dark mode too, and over a gradient with and
// without the speed popover, to see the glass.   npm run screenshots
import { copyFileSync, mkdirSync } from 'node:fs'
import path from 'node:path'
import { it } from 'vitest'
import { launchBrowser, openPage } from './host'
import { screenshotFixture } from './host/mixerFixtures'

const OUT = path.resolve('test-results/screens')

it('takes screenshots of the mixer', async () => {
  mkdirSync(OUT, { recursive: true })
  const browser = await launchBrowser()
  try {
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page, host, close } = await openPage(browser, {
        label: 'mixer',
        colorScheme,
        reducedMotion: 'reduce',
        fixture: screenshotFixture,
      })
      await page.evaluate(() => localStorage.setItem('mixer.volumeOpen', '1'))
      await page.reload()
      await host.emit('mixer-shown')
      await page.getByRole('slider', { name: 'System sounds volume' }).waitFor()
      await page.locator('img[src^="data:image/svg"]').first().waitFor()
      await page.evaluate(() => document.fonts.ready)
      // The program sizes the window to the height the page reports.
      const fits = await host.calls('fit_mixer')
      const height = fits[fits.length - 1].args.height as number
      await page.setViewportSize({ width: 340, height })
      await page.mouse.move(0, 0)
      const name = colorScheme === 'light' ? 'mixer' : 'mixer-dark'
      await page.screenshot({ path: path.join(OUT, `${name}.png`), omitBackground: true })
      if (colorScheme === 'light') {
        await page.evaluate(() => (document.body.style.background = 'linear-gradient(135deg, #7aa7d6, #d8a1c4)'))
        await page.screenshot({ path: path.join(OUT, 'mixer-gradient.png') })
        await page
          .getByRole('button', { name: /^Speed/ })
          .first()
          .hover()
        await page.locator('[data-speed-popover]').waitFor()
        await page.screenshot({ path: path.join(OUT, 'mixer-speed.png') })
      }
      await close()
    }
  } finally {
    await browser.close()
  }
  copyFileSync(path.join(OUT, 'mixer.png'), path.resolve('../docs/screens/mixer.png'))
  console.log(`screenshots in ${OUT} and docs/screens/mixer.png`)
})
