// Measures the built page: the Brotli sizes of its three files, and the time from navigation
// to the first paint of each view in headless Chromium with the stand-in host.
//   npm run bench            (SAMPLES=20 npm run bench for more samples)
import { readdirSync, readFileSync, mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'
import { it } from 'vitest'
import { DIST, launchBrowser, openPage } from '../tests/e2e/host'

const SAMPLES = Number(process.env.SAMPLES ?? 10)

function brotliSizes() {
  const files = ['index.html', ...readdirSync(path.join(DIST, 'assets')).map((f) => `assets/${f}`)]
  return files.map((file) => {
    const plain = readFileSync(path.join(DIST, file))
    const brotli = brotliCompressSync(plain, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: plain.length },
    })
    return { file, plain: plain.length, brotli: brotli.length }
  })
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b)
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))]
  return { median: q(0.5), min: s[0], max: s[s.length - 1] }
}
const round = (o: Record<string, number>) =>
  Object.fromEntries(Object.entries(o).map(([k, v]) => [k, Math.round(v * 10) / 10]))

it('measures the built page', async () => {
  const sizes = brotliSizes()
  console.log('\nBrotli (quality 11) sizes of dist/:')
  console.table(sizes)

  const browser = await launchBrowser()
  const paint: Record<string, unknown> = {}
  try {
    for (const label of ['mixer', 'main']) {
      const firstPaint: number[] = []
      const firstContentfulPaint: number[] = []
      const scriptLoaded: number[] = []
      for (let i = 0; i < SAMPLES; i++) {
        const { page, close } = await openPage(browser, { label })
        await page.waitForSelector('h1')
        const entries = await page.evaluate(async () => {
          // Paint entries are recorded after the frame is presented.
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)))
          const paints: Record<string, number> = Object.fromEntries(
            performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]),
          )
          const script = performance
            .getEntriesByType('resource')
            .find((e) => e.name.endsWith('.js')) as PerformanceResourceTiming
          return { fp: paints['first-paint'], fcp: paints['first-contentful-paint'], script: script.responseEnd }
        })
        firstPaint.push(entries.fp)
        firstContentfulPaint.push(entries.fcp)
        scriptLoaded.push(entries.script)
        await close()
      }
      paint[label] = {
        'first-paint ms': round(stats(firstPaint)),
        'first-contentful-paint ms': round(stats(firstContentfulPaint)),
        // The test serves dist/ through the browser's request interception; this shows how
        // much of the time is spent before the script has even arrived.
        'script received ms': round(stats(scriptLoaded)),
      }
    }
  } finally {
    await browser.close()
  }
  console.log(`\nNavigation → first paint, ${SAMPLES} fresh page loads per view (median, min, max):`)
  console.log(JSON.stringify(paint, null, 2))

  mkdirSync('test-results', { recursive: true })
  writeFileSync('test-results/bench.json', JSON.stringify({ sizes, paint, samples: SAMPLES }, null, 2))
})
