import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, openPage, type OpenOptions } from './host'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

async function open(options: OpenOptions) {
  const opened = await openPage(browser, options)
  await opened.page.waitForSelector('h1')
  return opened
}

/** Computed colours where the markup uses the theme's utilities and own classes. */
function probe() {
  const add = (html: string, parent: Element = document.body) => {
    const t = document.createElement('template')
    t.innerHTML = html
    const el = t.content.firstElementChild!
    parent.append(el)
    return el as HTMLElement
  }
  const css = (el: Element) => getComputedStyle(el)
  const ink = add('<span class="text-ink">x</span>')
  const muted = add('<span class="text-ink-muted">x</span>')
  const tile = add('<span class="bg-tile">x</span>')
  const card = add('<div class="glass-card"><span class="text-ink">x</span></div>')
  const target = add('<div class="glass-card glass-card-target"></div>')
  const local = add('<div style="--ink: rgb(1, 2, 3)"><span class="text-ink">x</span></div>')
  return {
    scheme: css(document.documentElement).colorScheme,
    body: [css(document.body).backgroundColor, css(document.body).color],
    ink: css(ink).color,
    inkMuted: css(muted).color,
    tile: css(tile).backgroundColor,
    inkInCard: css(card.firstElementChild!).color,
    card: [css(card).backgroundColor, css(card).borderRadius, css(card).borderTopColor],
    cardTarget: css(target).backgroundColor,
    inkWhereSet: css(local.firstElementChild!).color,
  }
}

const neutral = (l: string) => `oklch(${l} 0 none)`
const GLASS_INK = 'rgb(23, 25, 30)'
const GLASS_CARD = ['rgba(255, 255, 255, 0.5)', '12px', 'rgba(255, 255, 255, 0.65)']

type Media = Parameters<Page['emulateMedia']>[0]
type Expected = Partial<ReturnType<typeof probe>>

/** The mixer's glass, the same in the system's light and dark modes. */
const GLASS: Expected = {
  scheme: 'light',
  body: ['rgba(255, 255, 255, 0.1)', GLASS_INK],
  ink: GLASS_INK,
  inkMuted: 'rgba(23, 25, 30, 0.7)',
  tile: 'rgba(255, 255, 255, 0.55)',
  inkInCard: GLASS_INK,
  card: GLASS_CARD,
  cardTarget: 'rgba(255, 255, 255, 0.7)',
}

// One page per window kind; the system's colour scheme is switched under it, as a user would.
const windows: [string, OpenOptions, [string, Media, Expected][]][] = [
  [
    'main',
    { label: 'main' },
    [
      [
        'light',
        { colorScheme: 'light' },
        {
          scheme: 'light dark',
          body: [neutral('0.985'), neutral('0.205')],
          ink: neutral('0.269'),
          inkMuted: neutral('0.556'),
          tile: neutral('0.87'),
        },
      ],
      [
        'dark',
        { colorScheme: 'dark' },
        {
          scheme: 'light dark',
          body: [neutral('0.205'), neutral('0.97')],
          ink: neutral('0.97'),
          inkMuted: neutral('0.556'),
          tile: neutral('0.439'),
        },
      ],
    ],
  ],
  [
    'mixer',
    { label: 'mixer' },
    [
      ['light', { colorScheme: 'light' }, GLASS],
      ['dark: stays light glass', { colorScheme: 'dark' }, GLASS],
    ],
  ],
]

describe.each(windows)('theme of %s', (_, options, schemes) => {
  let opened: Awaited<ReturnType<typeof open>>
  beforeAll(async () => {
    opened = await open(options)
  })
  afterAll(async () => {
    await opened?.close()
  })

  it.each(schemes)('%s', async (_, media, expected) => {
    await opened.page.emulateMedia(media)
    const got = await opened.page.evaluate(probe)
    expect(got).toMatchObject(expected)
    // The theme's colours are read where they are used: a value set on an ancestor wins.
    expect(got.inkWhereSet).toBe('rgb(1, 2, 3)')
  })

  it('uses the own font stack over the framework default', async () => {
    expect(await opened.page.evaluate(() => getComputedStyle(document.body).fontFamily)).toBe(
      '"Segoe UI Variable", "Segoe UI", system-ui, -apple-system, sans-serif',
    )
  })

  it('shows no spin buttons on number inputs', async () => {
    const { page } = opened
    await page.evaluate(() => {
      for (const type of ['number', 'text']) {
        const input = document.createElement('input')
        input.type = type
        input.value = '15'
        input.id = `probe-${type}`
        input.style.width = '120px'
        document.body.prepend(input)
      }
    })
    const shot = async (id: string) => {
      await page.hover(`#${id}`)
      return page.locator(`#${id}`).screenshot()
    }
    // Chromium draws its spin buttons under the pointer; without them a number field looks
    // exactly like a text field.
    expect((await shot('probe-number')).equals(await shot('probe-text'))).toBe(true)
  })
})

function addBars() {
  const bars = document.createElement('span')
  bars.className = 'playing-bars'
  bars.innerHTML = '<span></span><span></span><span></span>'
  document.body.append(bars)
  return [...bars.children].map((bar) => {
    const s = getComputedStyle(bar)
    return { name: s.animationName, delay: s.animationDelay, transform: s.transform, height: s.height }
  })
}

/** The colour of one pixel of a screenshot, decoded in the page. */
async function pixel(page: Page, png: Buffer, x: number, y: number): Promise<number[]> {
  return page.evaluate(
    async ([b64, px, py]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }))
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
      const ctx = canvas.getContext('2d')!
      ctx.drawImage(bitmap, 0, 0)
      return [...ctx.getImageData(px, py, 1, 1).data]
    },
    [png.toString('base64'), x, y] as const,
  )
}

describe('mixer controls', () => {
  let opened: Awaited<ReturnType<typeof open>>
  beforeAll(async () => {
    opened = await open({ label: 'mixer' })
  })
  afterAll(async () => {
    await opened?.close()
  })

  it('playing bars move out of step', async () => {
    await opened.page.emulateMedia({ reducedMotion: 'no-preference' })
    const bars = await opened.page.evaluate(addBars)
    expect(bars.map((b) => [b.name, b.delay, b.height])).toEqual([
      ['playing-bar', '-0.3s', '11px'],
      ['playing-bar', '0s', '11px'],
      ['playing-bar', '-0.6s', '11px'],
    ])
  })

  it('playing bars stand still at 70 % when reduced motion is asked for', async () => {
    await opened.page.emulateMedia({ reducedMotion: 'reduce' })
    const bars = await opened.page.evaluate(addBars)
    expect(bars.map((b) => [b.name, b.transform])).toEqual(Array(3).fill(['none', 'matrix(1, 0, 0, 0.7, 0, 0)']))
  })

  it('a slider without --fill shows an empty track, with it a filled share', async () => {
    const { page } = opened
    await page.evaluate(() => {
      document.body.style.background = 'white'
      for (const [id, fill] of [
        ['empty', ''],
        ['half', '--fill: 50%'],
      ]) {
        const input = document.createElement('input')
        input.type = 'range'
        input.id = id
        input.min = '0'
        input.max = '100'
        input.value = '100'
        input.setAttribute('style', `width: 200px; ${fill}`)
        document.body.prepend(input)
      }
    })
    const at = async (id: string, x: number) => pixel(page, await page.locator(`#${id}`).screenshot(), x, 8)
    const ACTION = [32, 114, 221]
    const isAction = (p: number[]) => p.slice(0, 3).every((v, i) => Math.abs(v - ACTION[i]) < 12)
    expect(isAction(await at('empty', 30))).toBe(false)
    expect(isAction(await at('half', 30))).toBe(true)
    expect(isAction(await at('half', 160))).toBe(false)
  })
})
