// A session card under real input in Chromium: Ctrl + wheel, dragging the seek bar, the speed
// popover with a mouse and on a touch screen, presets, and dismissing.
import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, openPage, type OpenOptions } from './host'
import { session } from './host/fixtures'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const paused = session({ playing: false, positionMs: 60_000, durationMs: 240_000, rate: 1, canSetRate: true })
const radio = session({
  appId: 'Radio.exe',
  appName: 'Radio',
  title: 'Live',
  playing: false,
  canSetRate: false,
  keyTarget: false,
})

async function open(options: OpenOptions = {}) {
  const opened = await openPage(browser, { label: 'mixer', fixture: { sessions: [paused, radio] }, ...options })
  await opened.host.emit('mixer-shown')
  await opened.page.locator('li').first().waitFor()
  // Page times of the last input of each kind, to tell when a send followed it.
  await opened.page.evaluate(() => {
    const w = window as unknown as Record<string, number>
    for (const type of ['click', 'input', 'wheel'])
      document.addEventListener(type, () => (w[`__${type}At`] = performance.now()), true)
  })
  return opened
}

const lastInput = (page: Page, type: 'click' | 'input' | 'wheel') =>
  page.evaluate((t) => (window as unknown as Record<string, number>)[`__${t}At`], type)
const controls = async (host: Awaited<ReturnType<typeof open>>['host']) =>
  (await host.calls('tunedock')).map((c) => ({ appId: c.args.appId, ...(c.args.control as object) }))
const card = (page: Page, name: string) =>
  page.locator('li').filter({ has: page.getByRole('button', { name: `Show ${name}` }) })
const speedOf = (page: Page) => card(page, 'Cadence').getByRole('button', { name: /^Speed/ })
const popover = (page: Page) => page.locator('[data-speed-popover]')

describe('Ctrl/Cmd + wheel over a card', () => {
  it('steps at once, sends once 250 ms after a burst, and leaves a card that cannot change speed alone', async () => {
    const { page, host, errors, close } = await open()
    await card(page, 'Cadence').getByText('Harbour Lights').hover()
    await page.keyboard.down('Control')
    await page.mouse.wheel(0, 120)
    await expect.poll(() => speedOf(page).getAttribute('aria-label')).toBe('Speed 0.95×')
    const [first] = await host.waitForCalls('tunedock')
    expect(first.at - (await lastInput(page, 'wheel'))).toBeGreaterThanOrEqual(249)

    for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -120)
    await expect.poll(() => speedOf(page).getAttribute('aria-label')).toBe('Speed 1.1×')
    const calls = await host.waitForCalls('tunedock', 2)
    expect(calls[1].at - (await lastInput(page, 'wheel'))).toBeGreaterThanOrEqual(249)
    await page.waitForTimeout(400)
    expect(await controls(host)).toEqual([
      { appId: 'Cadence.exe', type: 'setRate', rate: 0.95 },
      { appId: 'Cadence.exe', type: 'setRate', rate: 1.1 },
    ])
    // The page was not zoomed.
    expect(await page.evaluate(() => window.visualViewport!.scale)).toBe(1)

    await card(page, 'Radio').getByText('Live').hover()
    await page.mouse.wheel(0, 120)
    await card(page, 'Radio').getByText("Radio can't change speed").waitFor()
    await page.keyboard.up('Control')

    // Without Ctrl the wheel is only a wheel.
    await card(page, 'Cadence').getByText('Harbour Lights').hover()
    await page.mouse.wheel(0, 120)
    await page.waitForTimeout(400)
    expect(await host.calls('tunedock')).toHaveLength(2)
    expect(errors).toEqual([])
    await close()
  })
})

describe('seek bar', () => {
  it('seeks once where a drag is let go, inside the slider or outside it, and never selects', async () => {
    const { page, host, errors, close } = await open()
    const slider = card(page, 'Cadence').getByRole('slider', { name: 'Position' })
    const box = (await slider.boundingBox())!
    const y = box.y + box.height / 2
    const thumbX = async () => {
      const value = Number(await slider.inputValue())
      return box.x + 6 + ((box.width - 12) * value) / 240_000
    }
    const drag = async (toX: number, releaseAt: { x: number; y: number }) => {
      await page.mouse.move(await thumbX(), y)
      await page.mouse.down()
      await page.mouse.move(toX, y, { steps: 4 })
      // Outside its box the slider still follows the pointer across.
      await page.mouse.move(releaseAt.x, releaseAt.y, { steps: 4 })
      const value = Number(await slider.inputValue())
      await page.mouse.up()
      return value
    }

    const inside = await drag(box.x + box.width * 0.75, { x: box.x + box.width * 0.75, y })
    expect(inside).toBeGreaterThan(150_000)
    await host.waitForCalls('tunedock')

    // Let go over the card's title, then over another card entirely.
    const title = (await card(page, 'Cadence').getByText('Harbour Lights').boundingBox())!
    const other = (await card(page, 'Radio').boundingBox())!
    const outsideCard = await drag(box.x + box.width * 0.4, { x: title.x + title.width / 2, y: title.y + 5 })
    await host.waitForCalls('tunedock', 2)
    const outsideAll = await drag(box.x + box.width * 0.2, {
      x: box.x + box.width * 0.3,
      y: other.y + other.height / 2,
    })
    await host.waitForCalls('tunedock', 3)
    await page.waitForTimeout(300)
    expect(await controls(host)).toEqual(
      [inside, outsideCard, outsideAll].map((positionMs) => ({ appId: 'Cadence.exe', type: 'seekTo', positionMs })),
    )
    expect(new Set([inside, outsideCard, outsideAll]).size).toBe(3)
    expect(await card(page, 'Cadence').getByText('1:00').count()).toBe(1)
    expect(errors).toEqual([])
    await close()
  })

  it('seeks with the keyboard on key release', async () => {
    const { page, host, close } = await open()
    const slider = card(page, 'Cadence').getByRole('slider', { name: 'Position' })
    await slider.focus()
    await page.keyboard.press('ArrowRight')
    const [call] = await host.waitForCalls('tunedock')
    expect(call.args.control).toEqual({ type: 'seekTo', positionMs: 61_000 })
    await close()
  })
})

describe('seek bar while the track plays', () => {
  // Off the slider's 1000-ms grid, as a playing track almost always is.
  const playing = session({ playing: true, positionMs: 60_437, durationMs: 240_000, rate: 1, canSetRate: false })
  type Host = Awaited<ReturnType<typeof open>>['host']

  const seeks = async (host: Host) =>
    (await host.calls('tunedock')).map((c) => (c.args.control as { positionMs: number }).positionMs)

  /**
   * The player behind the stand-in: plays on from the session's position, jumps where a seek
   * asks, and answers every poll with where it is, as a real player does.
   */
  function play(host: Host) {
    let base = playing.positionMs!
    let since = Date.now()
    let seen = 0
    let stopped = false
    const tick = async () => {
      const asked = await seeks(host)
      if (asked.length > seen) {
        base = asked[asked.length - 1]
        since = Date.now()
        seen = asked.length
      }
      const positionMs = Math.min(base + Date.now() - since, playing.durationMs!)
      await host.answer('get_now_playing', { ok: [{ ...playing, positionMs }] })
    }
    const loop = async () => {
      while (!stopped) {
        await tick().catch(() => {
          // The page closed under the last tick: the test is over.
        })
        await new Promise((r) => setTimeout(r, 100))
      }
    }
    const running = loop()
    return async () => {
      stopped = true
      await running
    }
  }

  it('seeks once per ArrowRight, forward from where the bar stands, and stays there', async () => {
    const { page, host, errors, close } = await open({ fixture: { sessions: [playing] } })
    const stop = play(host)
    const slider = card(page, 'Cadence').getByRole('slider', { name: 'Position' })
    const value = async () => Number(await slider.inputValue())
    await slider.focus()
    for (let i = 1; i <= 5; i++) {
      const before = await value()
      await page.keyboard.press('ArrowRight')
      await host.waitForCalls('tunedock', i)
      const sought = (await seeks(host))[i - 1]
      // One step on; the track may have moved the bar one more second on meanwhile.
      expect(sought).toBeGreaterThan(before)
      expect(sought).toBeLessThanOrEqual(before + 2000)
      // The bar shows the new place once the player reports it, and moves on from there.
      await expect.poll(value, { timeout: 3000 }).toBeGreaterThanOrEqual(sought)
    }
    await page.waitForTimeout(500)
    const all = await seeks(host)
    expect(all).toHaveLength(5)
    expect(all.every((p, i) => i === 0 || p > all[i - 1])).toBe(true)
    await stop()
    expect(errors).toEqual([])
    await close()
  })

  it('seeks once where a drag held for seconds is let go, then follows the track; a key released later seeks nothing', async () => {
    const { page, host, errors, close } = await open({ fixture: { sessions: [playing] } })
    const stop = play(host)
    const slider = card(page, 'Cadence').getByRole('slider', { name: 'Position' })
    const value = async () => Number(await slider.inputValue())
    const box = (await slider.boundingBox())!
    const y = box.y + box.height / 2
    await page.mouse.move(box.x + 6 + ((box.width - 12) * (await value())) / 240_000, y)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width * 0.75, y, { steps: 4 })
    const dragged = await value()
    expect(dragged).toBeGreaterThan(150_000)
    // Held while the polls and the live position keep coming: the thumb stays under the pointer.
    await page.waitForTimeout(3000)
    expect(await value()).toBe(dragged)
    expect(await host.calls('tunedock')).toHaveLength(0)

    await page.mouse.up()
    await host.waitForCalls('tunedock')
    // From there the bar follows the track as it plays.
    await expect.poll(value, { timeout: 5000 }).toBeGreaterThanOrEqual(dragged + 2000)
    // Escape, released on the focused slider, closes the popup and must not seek back.
    await page.keyboard.press('Escape')
    await page.waitForTimeout(500)
    expect(await seeks(host)).toEqual([dragged])
    await stop()
    expect(errors).toEqual([])
    await close()
  })
})

describe('speed popover', () => {
  it('opens under the mouse, closes 250 ms after it leaves, and toggles on a click', async () => {
    const { page, close } = await open()
    await speedOf(page).hover()
    await popover(page).waitFor()
    expect(await speedOf(page).getAttribute('aria-expanded')).toBe('true')
    const pop = (await popover(page).boundingBox())!
    const button = (await speedOf(page).boundingBox())!
    expect(pop.width).toBe(224)
    expect(Math.abs(pop.x + pop.width - (button.x + button.width))).toBeLessThan(1)
    expect(pop.y).toBeGreaterThanOrEqual(button.y + button.height)

    const closedAt = page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          new MutationObserver((_, observer) => {
            if (!document.querySelector('[data-speed-popover]')) {
              observer.disconnect()
              resolve(performance.now())
            }
          }).observe(document.body, { childList: true, subtree: true })
        }),
    )
    const left = await page.evaluate(() => performance.now())
    await page.mouse.move(2, 2)
    expect((await closedAt) - left).toBeGreaterThanOrEqual(240)

    // With the pointer staying on it, only a click can close it, and open it again.
    await speedOf(page).hover()
    await popover(page).waitFor()
    await speedOf(page).click()
    await popover(page).waitFor({ state: 'detached' })
    expect(await speedOf(page).getAttribute('aria-expanded')).toBe('false')
    await speedOf(page).click()
    await popover(page).waitFor()
    await close()
  })

  it('sends a preset at once and a slider drag 250 ms after its last move, without selecting', async () => {
    const { page, host, errors, close } = await open({ fixture: { sessions: [{ ...paused, rate: 1.25 }, radio] } })
    await speedOf(page).hover()
    const preset = popover(page).getByRole('button', { name: '1.5×' })
    expect(await popover(page).getByRole('button', { name: '1.25×' }).getAttribute('aria-pressed')).toBe('true')
    await preset.click()
    const [call] = await host.waitForCalls('tunedock')
    expect(call.at - (await lastInput(page, 'click'))).toBeLessThan(50)
    expect(await preset.getAttribute('aria-pressed')).toBe('true')

    const slider = popover(page).getByRole('slider', { name: 'Playback speed' })
    const box = (await slider.boundingBox())!
    const y = box.y + box.height / 2
    const at = (rate: number) => box.x + 6 + ((box.width - 12) * (rate - 0.5)) / 2.5
    await page.mouse.move(at(1.5), y)
    await page.mouse.down()
    await page.mouse.move(at(2), y, { steps: 6 })
    await page.mouse.move(at(2.5), y, { steps: 6 })
    await page.mouse.up()
    const calls = await host.waitForCalls('tunedock', 2)
    expect(calls[1].at - (await lastInput(page, 'input'))).toBeGreaterThanOrEqual(249)
    await page.waitForTimeout(400)
    expect(await controls(host)).toEqual([
      { appId: 'Cadence.exe', type: 'setRate', rate: 1.5 },
      { appId: 'Cadence.exe', type: 'setRate', rate: Number(await slider.inputValue()) },
    ])
    expect(Math.abs((calls[1].args.control as { rate: number }).rate - 2.5)).toBeLessThan(0.11)
    await popover(page).getByText('×', { exact: false }).first().click()
    await page.waitForTimeout(300)
    expect(await host.calls('tunedock')).toHaveLength(2)
    expect(errors).toEqual([])
    await close()
  })

  it('opens on a tap on a touch screen and stays open until tapped again', async () => {
    const { page, host, close } = await open({ hasTouch: true })
    const tap = async () => {
      const b = (await speedOf(page).boundingBox())!
      await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2)
    }
    await tap()
    await popover(page).waitFor()
    await page.waitForTimeout(700)
    expect(await popover(page).count()).toBe(1)
    await popover(page).getByRole('button', { name: '2×' }).tap()
    await host.waitForCalls('tunedock')
    expect(await popover(page).count()).toBe(1)
    await tap()
    await popover(page).waitFor({ state: 'detached' })
    expect(await controls(host)).toEqual([{ appId: 'Cadence.exe', type: 'setRate', rate: 2 }])
    await close()
  })
})

describe('dismiss', () => {
  it('hides the card through the back end and refreshes the list', async () => {
    const { page, host, close } = await open()
    await host.answer('get_now_playing', { ok: [radio] })
    const polls = (await host.calls('get_now_playing')).length
    await card(page, 'Cadence').getByRole('button', { name: 'Hide until it plays again' }).click()
    const [call] = await host.waitForCalls('dismiss_media')
    expect(call.args).toEqual({ appId: 'Cadence.exe' })
    const refresh = (await host.waitForCalls('get_now_playing', polls + 1))[polls]
    expect(refresh.at - call.at).toBeLessThan(500)
    await card(page, 'Cadence').waitFor({ state: 'detached' })
    expect(await host.calls('tunedock')).toEqual([])
    await close()
  })
})
