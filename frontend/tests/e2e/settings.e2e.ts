// The settings view in Chromium with the stand-in host: real typing and clicking, with the
// page's clock stepped by the test so that the 350-ms save delay is exact.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Settings } from '../../src/shared/types'
import { step, until } from './clock'
import { launchBrowser, openPage, type OpenedPage, type OpenOptions, type StandInHost } from './host'
import { settings, status, targets } from './host/fixtures'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const START = new Date('2025-05-06T13:05:09Z')

/** The page loaded with its clock paused at START: timers run only when the test steps them. */
async function open(options: OpenOptions = {}): Promise<OpenedPage> {
  const opened = await openPage(browser, { clock: START, locale: 'en-GB', timezoneId: 'Europe/London', ...options })
  const { page } = opened
  await until(page, async () => (await page.locator('h1').count()) === 1)
  return opened
}

const saves = async (host: StandInHost) => (await host.calls('set_settings')).map((c) => c.args.settings as Settings)

describe('number fields', () => {
  let opened: OpenedPage
  beforeAll(async () => {
    opened = await open()
  })
  afterAll(async () => {
    await opened?.close()
  })

  /** Starts each case from the fixture's settings, as a reload from the back end does. */
  async function reset() {
    await opened.host.emit('settings-changed')
    await step(opened.page, 400)
  }

  // Typed key by key (numbers in range on the way commit too), or entered in one go as a
  // paste does; then the save delay passes and the field loses focus. A saved null: no save.
  it.each<[string, 'type' | 'paste', number | null, string, string]>([
    ['0', 'type', null, '0', '15'],
    ['601', 'paste', null, '601', '15'],
    ['601', 'type', 60, '601', '60'],
    ['15.4', 'type', 15, '15.4', '15'],
    ['599.5', 'type', 600, '600', '600'],
    ['600.5', 'paste', null, '600.5', '15'],
    ['600.5', 'type', 600, '600.5', '600'],
    ['', 'type', 15, '', '15'],
  ])('"Back (⏮)" %j (%s): saves %j, shows %j, then %j', async (text, how, saved, whileFocused, afterBlur) => {
    const { page, host } = opened
    await reset()
    const before = (await saves(host)).length
    const field = page.getByLabel('Back (⏮)')
    await field.click()
    await page.keyboard.press('ControlOrMeta+A')
    if (text === '') await page.keyboard.press('Backspace')
    else if (how === 'type') await page.keyboard.type(text, { delay: 15 })
    else await page.keyboard.insertText(text)
    await step(page, 349)
    expect(await saves(host)).toHaveLength(before)
    await step(page, 1)
    const made = (await saves(host)).slice(before)
    // However many keystrokes, at most one save, and always the whole object.
    expect(made).toEqual(saved === null ? [] : [{ ...settings, backSeconds: saved }])
    expect(await field.inputValue()).toBe(whileFocused)
    await page.keyboard.press('Tab')
    expect(await field.inputValue()).toBe(afterBlur)
  })

  it('"Hold counts after": 8 and 80 are not committed on the way to 800', async () => {
    const { page, host } = opened
    await reset()
    const before = (await saves(host)).length
    const field = page.getByLabel('Hold counts after')
    await field.click()
    await page.keyboard.press('ControlOrMeta+A')
    for (const key of '80') {
      await page.keyboard.type(key)
      await step(page, 1000)
      expect(await saves(host)).toHaveLength(before)
    }
    await page.keyboard.type('0')
    await step(page, 350)
    expect((await saves(host)).slice(before)).toEqual([{ ...settings, holdMs: 800 }])
  })

  it('"Step" and a rule\'s lengths keep to their own limits; an emptied rule length is null', async () => {
    const { page, host } = opened
    await reset()
    const before = (await saves(host)).length
    await page.getByLabel('Step').fill('')
    await page.getByLabel('Step').pressSequentially('21')
    expect(await page.getByLabel('Step').inputValue()).toBe('21')
    await page.getByLabel('Fwd').pressSequentially('45')
    await step(page, 350)
    await page.getByLabel('Fwd').fill('')
    await step(page, 350)
    const made = (await saves(host)).slice(before)
    expect(made.map((s) => [s.volumeStep, s.rules[0].forwardSeconds])).toEqual([
      [2, 45],
      [2, null],
    ])
    expect(await page.getByLabel('Fwd').getAttribute('placeholder')).toBe('30')
  })
})

describe('rules and sessions', () => {
  it('adds, edits and removes rules, and what a tap does follows the unsaved text', async () => {
    const { page, host, errors, close } = await open()
    await page.getByText('Harbour Lights').waitFor()
    const episode = page.getByRole('listitem').filter({ hasText: 'Podpilot.exe' })
    await expect.poll(() => episode.textContent(), { timeout: 5000 }).toContain('tap = jumpKeep track skip')

    await page.getByRole('button', { name: 'Add rule' }).click()
    const row = (i: number) => page.locator('div:has(> button[aria-label="Remove rule"])').nth(i)
    const added = row(1)
    expect(await added.getByPlaceholder('Spotify').inputValue()).toBe('')
    expect(await added.getByLabel('Tap').evaluate((s: HTMLSelectElement) => s.selectedOptions[0].text)).toBe(
      'skips track (episodes jump)',
    )
    expect(await added.getByLabel('Back').inputValue()).toBe('')
    expect(await added.getByLabel('Back').getAttribute('placeholder')).toBe('15')

    await added.getByPlaceholder('Spotify').pressSequentially(' Pod')
    // An episode jumps under a track rule; once a rule matches, the button goes.
    expect(await episode.textContent()).toContain('tap = jump')
    expect(await episode.getByRole('button').count()).toBe(0)
    await added.getByLabel('Tap').selectOption({ label: 'jumps' })
    await added.getByLabel('Back').pressSequentially('20')
    await row(0).getByRole('button', { name: 'Remove rule' }).click()
    await step(page, 349)
    expect(await saves(host)).toEqual([])
    await step(page, 1)
    expect(await saves(host)).toEqual([
      { ...settings, rules: [{ app: ' Pod', mode: 'seek', backSeconds: 20, forwardSeconds: null }] },
    ])

    // "Keep track skip" on a session adds the rule that matches it.
    const cadence = page.getByRole('listitem').filter({ hasText: 'Cadence.exe' })
    await cadence.getByRole('button', { name: 'Keep track skip' }).click()
    expect(await cadence.textContent()).toContain('tap = track')
    expect(await row(1).getByPlaceholder('Spotify').inputValue()).toBe('Cadence.exe')
    expect(errors).toEqual([])
    await close()
  })

  it('"Add rule" below a long list scrolls the new row into view and types into its text field', async () => {
    const many = Array.from({ length: 300 }, (_, i) => ({ ...settings.rules[0], app: `App${i}.exe` }))
    const { page, host, errors, close } = await open({ fixture: { settings: { ...settings, rules: many } } })
    await page.getByRole('button', { name: 'Add rule' }).click()
    const fields = page.locator('input[placeholder="Spotify"]')
    await expect.poll(() => fields.count()).toBe(301)
    const added = fields.last()
    await step(page, 100)
    expect(await added.evaluate((el) => el === document.activeElement)).toBe(true)
    // The whole row, its lengths below the text field included.
    const inView = await added.evaluate((el) => {
      let row = el.parentElement!
      while (!row.querySelector('[aria-label="Remove rule"]')) row = row.parentElement!
      const r = row.getBoundingClientRect()
      return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0
    })
    expect(inView).toBe(true)
    await page.keyboard.type('Pod')
    await step(page, 350)
    const [saved] = await saves(host)
    expect(saved.rules.slice(299)).toEqual([
      many[299],
      { app: 'Pod', mode: 'track', backSeconds: null, forwardSeconds: null },
    ])
    expect(errors).toEqual([])
    await close()
  })
})

describe('what the back end reports', () => {
  it('shows the hook notice above the error line, hides what needs app volume, offers no switch in a development build', async () => {
    const { page, host, errors, close } = await open({
      fixture: { status: { ...status, hookError: 'SetWindowsHookExW failed', appVolume: false, devBuild: true } },
      answers: { get_sessions: [{ ok: targets }, { err: 'media sessions did not respond' }] },
    })
    await step(page, 2000)
    const notices = page.getByRole('alert')
    await expect
      .poll(() => notices.allTextContents(), { timeout: 5000 })
      .toEqual(["Media keys aren't being intercepted: SetWindowsHookExW failed", 'media sessions did not respond'])
    expect(await page.getByRole('heading', { name: 'App volume' }).count()).toBe(0)
    expect(await host.calls('get_audio_apps')).toEqual([])
    expect(await page.locator('header p').textContent()).toMatch(
      /for the normal key\. Click the tray icon for what's playing\.$/,
    )
    await page.getByText('Installed app only').waitFor()
    expect(await page.getByRole('switch', { name: 'Start with the system' }).count()).toBe(0)
    // The last list stays while the polls fail.
    expect(await page.getByText('Harbour Lights').count()).toBe(1)
    expect(errors).toEqual([])
    await close()
  })

  it('reloads on "settings-changed", adds each "media-action" under "Recent" with its local time, and switches start with the system', async () => {
    const { page, host, errors, close } = await open()
    await host.answer('get_settings', { ok: { ...settings, enabled: false, backSeconds: 25 } })
    await host.emit('settings-changed')
    await step(page, 10)
    await expect
      .poll(() => page.getByRole('switch', { name: 'Enabled' }).getAttribute('aria-checked'), { timeout: 5000 })
      .toBe('false')
    expect(await page.getByLabel('Back (⏮)').inputValue()).toBe('25')

    await host.emit('media-action', { appId: 'Cadence.exe', title: 'Harbour Lights', summary: '+30 s → 1:53' })
    await step(page, 61_000)
    await host.emit('media-action', { appId: null, title: null, summary: 'Volume 45%' })
    const lines = page.getByRole('listitem').filter({ hasText: /^(\+30 s|Volume)/ })
    await expect
      .poll(() => lines.allTextContents(), { timeout: 5000 })
      .toEqual(['Volume 45%14:06:10', '+30 s → 1:53 · Harbour Lights14:05:09'])

    await host.answer('autostart_is_enabled', { ok: true })
    const startSwitch = page.getByRole('switch', { name: 'Start with the system' })
    await startSwitch.click()
    await step(page, 10)
    await expect.poll(() => startSwitch.getAttribute('aria-checked'), { timeout: 5000 }).toBe('true')
    expect((await host.calls('set_autostart_enabled')).map((c) => c.args)).toEqual([{ on: true }])
    expect(await host.calls('set_settings')).toEqual([])
    expect(errors).toEqual([])
    await close()
  })
})

type Looks = Record<string, readonly string[]>

/**
 * Colours and sizes of the view's own components, and the same for the theme values they
 * should have ("name" or "name / 50%" for a theme colour, "12px" as it is), read in the page.
 */
function looks(expected: Looks): { got: Looks; want: Looks } {
  const css = (el: Element | null | undefined) => getComputedStyle(el!)
  const probe = document.createElement('span')
  document.body.append(probe)
  const resolve = (v: string) => {
    if (/^\d+px$/.test(v)) return v
    const [name, alpha] = v.split(' / ')
    // The framework writes a colour at an opacity as this mix.
    probe.style.color = alpha
      ? `color-mix(in oklab, var(--color-${name}) ${alpha}, transparent)`
      : `var(--color-${name})`
    return getComputedStyle(probe).color
  }
  const section = document.querySelector('section')
  const notice = document.querySelector('[role=alert]')
  const [green, warn] = [...document.querySelectorAll('li span.rounded')]
  const on = document.querySelector('[role=switch][aria-checked=true]')
  const off = document.querySelector('[role=switch][aria-checked=false]')
  const input = document.querySelector('input[type=number]') as HTMLInputElement
  input.focus()
  const got = {
    section: [css(section).borderTopColor, css(section).borderRadius, css(section).padding],
    notice: [css(notice).borderTopColor, css(notice).backgroundColor, css(notice).color],
    green: [css(green).backgroundColor, css(green).color],
    warn: [css(warn).backgroundColor, css(warn).color],
    toggle: [css(on).backgroundColor, css(off).backgroundColor, css(on).width, css(on).height],
    knob: [css(on?.firstElementChild).translate, css(off?.firstElementChild).translate],
    input: [css(input).borderTopColor, css(input).borderRadius],
  }
  const want = Object.fromEntries(Object.entries(expected).map(([k, vs]) => [k, vs.map(resolve)]))
  return { got, want }
}

describe('looks', () => {
  it.each([
    [
      'light',
      {
        section: ['neutral-200', '12px', '16px'],
        notice: ['red-300', 'red-50', 'red-800'],
        green: ['green-100', 'green-800'],
        warn: ['amber-100', 'amber-800'],
        toggle: ['action', 'neutral-300', '44px', '24px'],
        input: ['action', '6px'],
      },
    ],
    [
      'dark',
      {
        section: ['neutral-700', '12px', '16px'],
        notice: ['red-800', 'red-950', 'red-200'],
        green: ['green-900 / 50%', 'green-200'],
        warn: ['amber-900 / 50%', 'amber-200'],
        toggle: ['action', 'neutral-600', '44px', '24px'],
        input: ['action', '6px'],
      },
    ],
  ] as const)('%s', async (colorScheme, expected) => {
    const { page, close } = await open({
      colorScheme,
      fixture: { status: { ...status, hookError: 'no hook' }, targets: [{ ...targets[0], canSeek: false }] },
    })
    await page.getByText("can't seek").waitFor()
    const { got, want } = await page.evaluate(looks, expected as Looks)
    const { knob, ...rest } = got
    expect(rest).toEqual(want)
    // The knob of the switch that is on has moved 1.25rem to the right.
    expect(knob).toEqual(['20px', 'none'])
    await close()
  })
})

/**
 * Every text of the view's own that does not fit its box, as "what: text". Text from other
 * applications (titles, summaries) is cut with an ellipsis on purpose and left out. A choice is
 * measured at the width the engine gives it when free to fit its widest option.
 */
function cutTexts(): string[] {
  const cut: string[] = []
  const main = document.querySelector('main')!
  const name = (el: Element) => `${el.tagName.toLowerCase()}: ${(el.textContent ?? '').trim().slice(0, 40)}`
  for (const el of main.querySelectorAll<HTMLElement>('*')) {
    const style = getComputedStyle(el)
    if (style.display === 'inline' || style.textOverflow === 'ellipsis') continue
    const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== '')
    const field = el instanceof HTMLInputElement && (el.type === 'text' || el.type === 'number')
    if ((ownText || field) && el.scrollWidth > el.clientWidth + 1) cut.push(name(el))
  }
  for (const select of main.querySelectorAll('select')) {
    const free = select.cloneNode(true) as HTMLSelectElement
    Object.assign(free.style, { width: 'max-content', minWidth: '0', maxWidth: 'none', position: 'absolute' })
    select.parentElement!.append(free)
    const needed = free.getBoundingClientRect().width
    free.remove()
    if (needed > select.getBoundingClientRect().width + 0.5) {
      const widest = [...select.options].map((o) => o.text).sort((a, b) => b.length - a.length)[0]
      cut.push(`select: ${widest} needs ${needed}px, has ${select.getBoundingClientRect().width}px`)
    }
  }
  if (document.documentElement.scrollWidth > document.documentElement.clientWidth) cut.push('the page scrolls sideways')
  return cut
}

describe('fits the window', () => {
  // The settings window's default and minimum inner sizes.
  it.each([
    ['default', { width: 560, height: 760 }],
    ['minimum', { width: 420, height: 480 }],
  ])('cuts no text of its own at its %s size', async (_, viewport) => {
    const rules: Settings['rules'] = [
      { app: 'Spotify', mode: 'track', backSeconds: null, forwardSeconds: null },
      { app: 'Podpilot', mode: 'seek', backSeconds: 10, forwardSeconds: 45 },
    ]
    const { page, errors, close } = await open({
      viewport,
      fixture: { settings: { ...settings, rules, volumeKeys: 'playingApp', holdMs: 3000 } },
    })
    await until(page, async () => (await page.getByRole('slider').count()) > 0)
    expect(await page.evaluate(cutTexts)).toEqual([])
    expect(errors).toEqual([])
    await close()
  })
})
