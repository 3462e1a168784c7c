import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, openPage } from './host'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const markers = () => {
  const root = document.documentElement
  return {
    glass: root.classList.contains('glass'),
    window: root.getAttribute('data-window'),
    platform: root.getAttribute('data-platform'),
    heading: document.querySelector('h1')?.textContent ?? null,
  }
}

describe('start of the page', () => {
  it.each([
    ['mixer', true, 'mixer', 'Now playing'],
    ['main', false, 'main', 'Velmora Media Controller'],
    ['Mixer', false, 'main', 'Velmora Media Controller'],
    ['', false, 'main', 'Velmora Media Controller'],
  ])('label %j: glass %s, data-window %s', async (label, glass, window, heading) => {
    const { page, errors, close } = await openPage(browser, { label })
    await page.waitForSelector('h1')
    expect(await page.evaluate(markers)).toEqual({ glass, window, platform: 'other', heading })
    expect(errors).toEqual([])
    await close()
  })

  it('marks a web engine that names Mac OS X as "macos"', async () => {
    const userAgent = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)'
    const { page, close } = await openPage(browser, { label: 'mixer', userAgent })
    await page.waitForSelector('h1')
    expect(await page.evaluate(markers)).toMatchObject({ glass: true, window: 'mixer', platform: 'macos' })
    await close()
  })

  it('renders the settings page outside a host, every call refused', async () => {
    const { page, errors, close } = await openPage(browser, { noHost: true })
    // Without settings the view is only its loading line, which shows why.
    await page.getByText('no host', { exact: true }).waitFor()
    expect(await page.evaluate(markers)).toMatchObject({ glass: false, window: 'main' })
    expect(errors).toEqual([])
    await close()
  })

  it('registers one listener for the event it needs', async () => {
    const { page, host, close } = await openPage(browser, { label: 'mixer' })
    await page.waitForFunction(() => window.__standin.listening('mixer-shown') > 0)
    const listens = await host.calls('event_listen')
    const unlistens = await host.calls('event_unlisten')
    expect(listens.map((c) => c.args)).toContainEqual({ event: 'mixer-shown' })
    expect(listens.length - unlistens.length).toBe(await page.evaluate(() => window.__standin.listening('mixer-shown')))
    expect(await host.listening('mixer-shown')).toBe(1)
    await close()
  })

  it('loads the page, one script and one style sheet, nothing else', async () => {
    const { page, close } = await openPage(browser)
    await page.waitForSelector('h1')
    const loaded = await page.evaluate(() => ({
      // The browser asks for a favicon on its own; the page itself loads only its two assets.
      resources: performance
        .getEntriesByType('resource')
        .map((e) => new URL(e.name).pathname)
        .filter((p) => p !== '/favicon.ico'),
      inlineScripts: [...document.scripts].filter((s) => !s.src).length,
      inlineStyles: document.querySelectorAll('style').length,
    }))
    expect(loaded.resources.map((u) => u.replace(/-[\w-]{8}\./, '-HASH.')).sort()).toEqual([
      '/assets/index-HASH.css',
      '/assets/index-HASH.js',
    ])
    expect(loaded.inlineScripts).toBe(0)
    expect(loaded.inlineStyles).toBe(0)
    await close()
  })
})
