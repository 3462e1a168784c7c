// The mixer view in Chromium with the stand-in host: when it polls, its keys and buttons, its
// failures, the Volume section, and the height it reports for its window.
import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, openPage, type OpenOptions } from './host'
import { app, apps, session, status } from './host/fixtures'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

async function open(options: OpenOptions = {}) {
  const opened = await openPage(browser, { label: 'mixer', ...options })
  await opened.page.waitForSelector('h1')
  return opened
}

const A = session({ appId: 'Alpha.exe', appName: 'Alpha', title: 'Song A', playing: false, keyTarget: false })
const B = session({ appId: 'Beta.exe', appName: 'Beta', title: 'Song B', playing: false, keyTarget: false })

/** The cards in the order shown, by application name. */
const cards = (page: Page) =>
  page
    .getByRole('button', { name: /^Show / })
    .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')!.slice(5)))
const blur = (page: Page) => page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')))
/** Lets a state change that a page event started reach the screen. */
const nextFrame = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))
const volumeHeading = (page: Page) => page.getByRole('button', { name: 'Volume' })
const BOOKKEEPING = new Set(['event_listen', 'event_unlisten'])

describe('mixer view', () => {
  it('before it is first shown: header, the sessions and the Volume heading, fetched once and not polled', async () => {
    const { page, host, errors, close } = await open({ fixture: { sessions: [A], apps: [] } })
    await volumeHeading(page).waitFor()
    await expect.poll(() => cards(page)).toEqual(['Alpha'])
    expect(await volumeHeading(page).getAttribute('aria-expanded')).toBe('false')

    // Opened before: the flag is read at start, and the application list is there too.
    await page.evaluate(() => localStorage.setItem('mixer.volumeOpen', '1'))
    await page.reload()
    await page.getByText('No app is using audio right now.').waitFor()
    await page.waitForTimeout(1300)
    const cmds = (await host.calls()).map((c) => c.cmd).filter((c) => !BOOKKEEPING.has(c))
    expect(new Set(cmds)).toEqual(
      new Set(['get_status', 'fit_mixer', 'get_now_playing', 'get_audio_apps', 'get_media_art']),
    )
    for (const once of ['get_status', 'get_now_playing', 'get_audio_apps']) {
      expect(cmds.filter((c) => c === once)).toHaveLength(1)
    }
    expect(errors).toEqual([])
    await close()
  })

  it('polls every second only while shown, and takes the order afresh at each show', async () => {
    const { page, host, errors, close } = await open({ fixture: { sessions: [A, B] } })
    await host.waitForCalls('get_audio_apps')
    await host.emit('mixer-shown')
    // The fetch at load and the show's own reload, then the poll's first tick at once and one
    // a second after it.
    const polls = (await host.waitForCalls('get_now_playing', 5)).slice(1)
    for (let i = 2; i < polls.length; i++) expect(polls[i].at - polls[i - 1].at).toBeGreaterThanOrEqual(990)
    expect(await cards(page)).toEqual(['Alpha', 'Beta'])
    // Shown with the Volume section closed: the application list is loaded at load and at the
    // show, not polled.
    expect(await host.calls('get_audio_apps')).toHaveLength(2)

    // While shown, a known session keeps its place whatever the answer's order.
    await host.answer('get_now_playing', { ok: [B, A] })
    await host.waitForCalls('get_now_playing', polls.length + 2)
    expect(await cards(page)).toEqual(['Alpha', 'Beta'])

    await blur(page)
    await nextFrame(page)
    const stopped = (await host.calls('get_now_playing')).length
    await page.waitForTimeout(1500)
    expect(await host.calls('get_now_playing')).toHaveLength(stopped)
    expect(await cards(page)).toEqual(['Alpha', 'Beta'])

    await host.emit('mixer-shown')
    await expect.poll(() => cards(page)).toEqual(['Beta', 'Alpha'])
    await host.waitForCalls('get_now_playing', stopped + 2)
    expect(await host.calls('get_audio_apps')).toHaveLength(3)
    expect(errors).toEqual([])
    await close()
  })

  it('hides on Escape only, and the gear opens the settings', async () => {
    const { page, host, close } = await open()
    for (const key of ['a', 'Enter', 'Space', 'Escape']) await page.keyboard.press(key)
    await host.waitForCalls('hide_mixer')
    const gear = page.getByRole('button', { name: 'Settings' })
    expect(await gear.getAttribute('title')).toBe('Settings')
    await gear.click()
    await host.waitForCalls('open_settings')
    await nextFrame(page)
    expect(await host.calls('hide_mixer')).toHaveLength(1)
    expect(await host.calls('open_settings')).toHaveLength(1)
    await close()
  })

  it('shows a failed poll above the cards it keeps, and a failed control on its own card', async () => {
    const { page, host, errors, close } = await open({
      answers: {
        get_now_playing: [{ ok: [A, B] }, { err: 'media sessions did not respond' }],
        tunedock: {
          byArg: { key: 'appId', values: { 'Beta.exe': { err: "Beta.exe can't seek" } }, otherwise: { ok: null } },
        },
      },
    })
    await host.emit('mixer-shown')
    const listError = page.getByText('media sessions did not respond')
    await listError.waitFor()
    expect(await cards(page)).toEqual(['Alpha', 'Beta'])
    const firstCard = await page.locator('li').first().boundingBox()
    expect((await listError.boundingBox())!.y).toBeLessThan(firstCard!.y)

    const card = (name: string) =>
      page.locator('li').filter({ has: page.getByRole('button', { name: `Show ${name}` }) })
    await card('Beta').getByRole('button', { name: 'Forward 30 seconds' }).click()
    await card('Beta').getByText("Beta.exe can't seek").waitFor()
    await card('Alpha').getByRole('button', { name: 'Forward 30 seconds' }).click()
    await host.waitForCalls('tunedock', 2)
    await nextFrame(page)
    expect(await page.getByText("Beta.exe can't seek").count()).toBe(1)

    await host.answer('get_now_playing', { ok: [A, B] })
    await listError.waitFor({ state: 'detached' })
    expect(await cards(page)).toEqual(['Alpha', 'Beta'])
    expect(errors).toEqual([])
    await close()
  })
})

describe('Volume section', () => {
  it('is absent without per-application volume, yet each show loads the list', async () => {
    const { page, host, close } = await open({ fixture: { status: { ...status, appVolume: false } } })
    await host.waitForCalls('get_status')
    await host.emit('mixer-shown')
    await host.waitForCalls('get_audio_apps')
    await page.locator('li').first().waitFor()
    expect(await volumeHeading(page).count()).toBe(0)
    expect(await page.getByRole('slider', { name: /volume$/ }).count()).toBe(0)
    await close()
  })

  it('opens with a fresh list and polls it, keeps its state over a restart, and shows its failures on top', async () => {
    const { page, host, errors, close } = await open({
      answers: { set_app_volume: { err: "cadence.exe isn't playing audio anymore" } },
    })
    await host.waitForCalls('get_audio_apps')
    await host.emit('mixer-shown')
    await host.waitForCalls('get_audio_apps', 2)
    await host.answer('get_audio_apps', { ok: [apps[2], ...apps.slice(0, 2)] })
    await volumeHeading(page).click()
    expect(await volumeHeading(page).getAttribute('aria-expanded')).toBe('true')
    // The order of the answer, not the one of the earlier load.
    await expect
      .poll(() =>
        page.getByRole('slider', { name: /volume$/ }).evaluateAll((s) => s.map((e) => e.getAttribute('aria-label'))),
      )
      .toEqual(['System sounds volume', 'Cadence volume', 'Microsoft Edge volume'])
    await host.waitForCalls('get_audio_apps', 4)
    expect(await page.evaluate(() => localStorage.getItem('mixer.volumeOpen'))).toBe('1')

    const volumeError = page.getByText("cadence.exe isn't playing audio anymore")
    await page.getByRole('slider', { name: 'Cadence volume' }).fill('30')
    await volumeError.waitFor()
    const heading = await volumeHeading(page).boundingBox()
    const list = await page.getByRole('slider', { name: 'System sounds volume' }).boundingBox()
    const text = (await volumeError.boundingBox())!
    expect(text.y).toBeGreaterThan(heading!.y)
    expect(text.y).toBeLessThan(list!.y)

    // Later calls succeed and the application poll fails: the volume failure stays first.
    await host.answer('set_app_volume', { ok: null })
    await host.answer('get_audio_apps', { err: 'Element not found.' })
    await page.getByRole('slider', { name: 'Cadence volume' }).fill('40')
    await host.waitForCalls('set_app_volume', 2)
    const polled = (await host.calls('get_audio_apps')).length
    await host.waitForCalls('get_audio_apps', polled + 1)
    await nextFrame(page)
    expect(await volumeError.count()).toBe(1)
    expect(await page.getByText('Element not found.').count()).toBe(0)

    // Until the next show; then the failing poll shows, until a poll succeeds.
    await host.emit('mixer-shown')
    await page.getByText('Element not found.').waitFor()
    expect(await volumeError.count()).toBe(0)
    await host.answer('get_audio_apps', { ok: apps })
    await page.getByText('Element not found.').waitFor({ state: 'detached' })

    // A restart finds it open, with the list fetched at load, and, once shown, polls it.
    await page.reload()
    await page.getByRole('slider', { name: 'Cadence volume' }).waitFor()
    expect(await volumeHeading(page).getAttribute('aria-expanded')).toBe('true')
    await host.emit('mixer-shown')
    await host.waitForCalls('get_audio_apps', 3)

    // Closed, it is no longer polled.
    await volumeHeading(page).click()
    await nextFrame(page)
    const closed = (await host.calls('get_audio_apps')).length
    await page.waitForTimeout(1300)
    expect(await host.calls('get_audio_apps')).toHaveLength(closed)
    expect(await page.evaluate(() => localStorage.getItem('mixer.volumeOpen'))).toBe('0')
    expect(errors).toEqual([])
    await close()
  })
})

describe('window height', () => {
  const rootHeight = (page: Page) =>
    page.evaluate(() => Math.ceil(document.querySelector('main')!.getBoundingClientRect().height))
  const reported = async (host: Awaited<ReturnType<typeof open>>['host']) =>
    (await host.calls('fit_mixer')).map((c) => c.args.height as number)

  it('reports each new content height once, and the window taking it changes nothing', async () => {
    const { page, host, close } = await open({ fixture: { sessions: [A, B], apps: [app()] } })
    // The first report comes before the first paint; the Volume heading adds to it later.
    await volumeHeading(page).waitFor()
    await expect.poll(async () => (await reported(host)).at(-1)).toBe(await rootHeight(page))

    await host.emit('mixer-shown')
    await page.locator('li').nth(1).waitFor()
    await expect.poll(async () => (await reported(host)).at(-1)).toBe(await rootHeight(page))
    const heights = await reported(host)
    expect(heights.length).toBeGreaterThanOrEqual(2)
    heights.slice(1).forEach((h, i) => expect(h).not.toBe(heights[i]))

    // The program sizes the window to the report, or to less when the screen is short: the
    // content keeps its height, so nothing is reported again.
    const last = heights.at(-1)!
    for (const height of [last, 200, last + 300]) {
      await page.setViewportSize({ width: 340, height })
      await page.waitForTimeout(400)
      expect(await reported(host)).toEqual(heights)
    }

    await page.setViewportSize({ width: 340, height: last })
    await volumeHeading(page).click()
    await page.getByRole('slider', { name: 'Cadence volume' }).waitFor()
    await expect.poll(async () => (await reported(host)).at(-1)).toBe(await rootHeight(page))
    expect((await reported(host)).at(-1)).toBeGreaterThan(last)
    await close()
  })
})
