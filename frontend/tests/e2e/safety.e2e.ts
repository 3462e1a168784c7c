import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { app, apps, HOSTILE_TEXT, session } from './host/fixtures'
import { launchBrowser, openPage } from './host'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

/** Nothing of a hostile text ran or became an element. */
async function ranNothing(page: Page) {
  return page.evaluate(() => ({
    pwned: (window as { __pwned?: unknown }).__pwned ?? null,
    injected: document.querySelectorAll('img[src="x"], img[onerror]').length,
    unsafeImages: [...document.images].filter((i) => !/^(data:|https?:)/i.test(i.getAttribute('src') ?? '')).length,
  }))
}
const CLEAN = { pwned: null, injected: 0, unsafeImages: 0 }

async function showsText(page: Page, text: string) {
  await page.waitForFunction((t) => document.body.textContent!.includes(t), text, { timeout: 5000 })
}

const hostileApps = [
  app({ name: HOSTILE_TEXT, exe: HOSTILE_TEXT, icon: 'javascript:window.__pwned=2' }),
  ...apps.slice(1),
]

describe('text from other applications', () => {
  it('shows session titles, artists and names in the mixer as text', async () => {
    const hostile = session({
      title: HOSTILE_TEXT,
      artist: HOSTILE_TEXT,
      appName: HOSTILE_TEXT,
      appIcon: 'javascript:1',
    })
    const { page, host, errors, close } = await openPage(browser, {
      label: 'mixer',
      fixture: { sessions: [hostile], apps: hostileApps },
    })
    await host.emit('mixer-shown')
    await host.waitForCalls('get_now_playing')
    await showsText(page, HOSTILE_TEXT)
    expect(await ranNothing(page)).toEqual(CLEAN)
    expect(errors).toEqual([])
    await close()
  })

  it('shows application names in the settings window as text', async () => {
    const { page, host, errors, close } = await openPage(browser, { label: 'main', fixture: { apps: hostileApps } })
    await host.waitForCalls('get_audio_apps')
    await showsText(page, HOSTILE_TEXT)
    expect(await ranNothing(page)).toEqual(CLEAN)
    expect(await page.getByTitle(HOSTILE_TEXT).count()).toBeGreaterThan(0)
    expect(errors).toEqual([])
    await close()
  })
})

describe('bad input', () => {
  it('shows wrong shapes and rejections as error text and keeps the page', async () => {
    const { page, host, errors, close } = await openPage(browser, {
      label: 'mixer',
      answers: {
        // The first two for the fetch at load and the show's own.
        get_now_playing: [
          { ok: [session({ title: 'Still here' })] },
          { ok: [session({ title: 'Still here' })] },
          { ok: { sessions: 'not a list' } },
          { err: 'media sessions did not respond' },
          { ok: [session({ title: 42 as unknown as string }), 'junk', { appId: 7 }] },
        ],
      },
    })
    await host.emit('mixer-shown')
    await page.getByText('Still here').waitFor()
    await page.getByText('unexpected answer to get_now_playing').waitFor({ timeout: 3000 })
    await page.getByText('media sessions did not respond').waitFor({ timeout: 3000 })
    // The item with a non-text title is shown as untitled; the others are dropped.
    await page.getByText('Untitled').waitFor({ timeout: 3000 })
    expect(await page.getByText('media sessions did not respond').count()).toBe(0)

    for (const text of [
      'not json',
      '[]',
      '{"event": 5}',
      '{"id": 999, "ok": 1}',
      '{"event": "mixer-shown", "payload": {"odd": [1]}}',
    ]) {
      await host.deliverRaw(text)
    }
    await host.emit('mixer-shown', 'unexpected payload')
    await expect.poll(() => page.locator('h1').textContent()).toBe('Now playing')
    expect(errors).toEqual([])
    await close()
  })

  it('waits for a deferred answer and shows it when the test resolves it', async () => {
    const { page, host, close } = await openPage(browser, {
      label: 'main',
      answers: { get_audio_apps: { defer: true } },
    })
    await host.waitForCalls('get_audio_apps')
    // Exactly the audio row's name: the settings view also lists the session Cadence.exe.
    expect(await page.getByText('Cadence', { exact: true }).count()).toBe(0)
    await host.resolve('get_audio_apps', apps)
    await page.getByText('Cadence', { exact: true }).first().waitFor()
    await close()
  })

  it('answers a call with extra keys the way the program does', async () => {
    const { page, close } = await openPage(browser, { label: 'main' })
    const reason = await page.evaluate(
      () =>
        new Promise<string>((resolve) => {
          window.__tunedock!.setReceiver((text) => {
            const answer = JSON.parse(text)
            if (answer.id === 1e9) resolve(answer.err)
          })
          window.__tunedock!.post(JSON.stringify({ id: 1e9, cmd: 'hide_mixer', args: { now: true } }))
        }),
    )
    expect(reason).toBe('invalid args `now` for command `hide_mixer`: command hide_mixer has no key now')
    await close()
  })
})
