// The stand-in host, test side: starts Debian's Chromium, serves the built page from dist/
// and plays the program behind it. See frontend/README.md for how a view's test uses it.
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { COMMAND_KEYS } from './commands'
import { fixture as baseFixture, type Fixture } from './fixtures'

const here = path.dirname(fileURLToPath(import.meta.url))
export const DIST = path.resolve(here, '../../../dist')
/** Where the page is served from; requests to it are answered from dist/ without a server. */
export const ORIGIN = 'http://tunedock.localhost'

/** One scripted answer. A list of them is used up one per call, the last one staying. */
export type Answer =
  | { ok: unknown }
  | { err: string }
  | { defer: true }
  | { byArg: { key: string; values: Record<string, Answer>; otherwise?: Answer } }
export type Answers = Record<string, Answer | Answer[]>

export interface Call {
  id: number
  cmd: string
  args: Record<string, unknown>
  /** performance.now() in the page when the request was posted. */
  at: number
}

/** The answers that a back end holding `f` gives; every other command answers null. */
export function answersFrom(f: Fixture): Answers {
  return {
    get_settings: { ok: f.settings },
    set_settings: { ok: f.settings },
    get_status: { ok: f.status },
    get_sessions: { ok: f.targets },
    get_now_playing: { ok: f.sessions },
    get_audio_apps: { ok: f.apps },
    get_media_art: {
      byArg: {
        key: 'artId',
        values: Object.fromEntries(Object.entries(f.art).map(([id, url]) => [id, { ok: url }])),
        otherwise: { ok: null },
      },
    },
    autostart_is_enabled: { ok: f.autostart },
  }
}

export const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium'

/**
 * Debian's Chromium, headless. Playwright gives every launch a fresh temporary profile, the
 * equivalent of a fresh --user-data-dir.
 */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
}

// Like the program's asset scheme: a path that names no file yields the page. Anything that
// is not the page's own origin is refused, so no test ever reaches the network.
async function serveDist(context: BrowserContext): Promise<void> {
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url())
    if (url.origin !== ORIGIN) {
      await route.abort('blockedbyclient')
      return
    }
    const rel = decodeURIComponent(url.pathname)
    let file = path.join(DIST, rel)
    if (!file.startsWith(DIST + path.sep) || path.extname(file) === '') file = path.join(DIST, 'index.html')
    let body: Buffer
    try {
      body = await readFile(file)
    } catch {
      file = path.join(DIST, 'index.html')
      body = await readFile(file)
    }
    await route.fulfill({
      status: 200,
      body,
      contentType: CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
    })
  })
}

let pageHostSource: Promise<string> | undefined
const pageHost = () => (pageHostSource ??= readFile(path.join(here, 'page-host.js'), 'utf8'))

export interface OpenOptions {
  /** The window label the host hands the page: "mixer", "main" or anything else. */
  label?: string
  /** Back-end data; the answers follow from it. */
  fixture?: Partial<Fixture>
  /** Answers that take the place of the fixture's, per command. */
  answers?: Answers
  colorScheme?: 'light' | 'dark'
  reducedMotion?: 'reduce' | 'no-preference'
  viewport?: { width: number; height: number }
  /** The web engine's user agent. */
  userAgent?: string
  /** A touch screen: taps through page.touchscreen. */
  hasTouch?: boolean
  /** The browser's default locale and time zone, for texts such as a time of day. */
  locale?: string
  timezoneId?: string
  /**
   * Installs the page's fake clock, paused at this time, before the page loads: its timers,
   * the stand-in's answers among them, run only when the test steps them (page.clock.runFor).
   */
  clock?: number | Date
  /** Runs no host at all: the page as opened outside the program. */
  noHost?: boolean
  /** Does not wait for the page to load. */
  noWait?: boolean
}

export interface OpenedPage {
  page: Page
  host: StandInHost
  context: BrowserContext
  /** Uncaught errors of the page, in order. */
  errors: Error[]
  close(): Promise<void>
}

/** A fresh context with the stand-in host injected and the built page loaded. */
export async function openPage(browser: Browser, options: OpenOptions = {}): Promise<OpenedPage> {
  const label = options.label ?? 'main'
  const f: Fixture = { ...baseFixture, ...options.fixture }
  const context = await browser.newContext({
    viewport: options.viewport ?? (label === 'mixer' ? { width: 340, height: 560 } : { width: 560, height: 760 }),
    colorScheme: options.colorScheme ?? 'light',
    reducedMotion: options.reducedMotion ?? 'no-preference',
    userAgent: options.userAgent,
    hasTouch: options.hasTouch,
    locale: options.locale,
    timezoneId: options.timezoneId,
  })
  await serveDist(context)
  if (options.clock !== undefined) {
    await context.clock.install({ time: options.clock })
    await context.clock.pauseAt(options.clock)
  }
  if (!options.noHost) {
    const config = { label, commands: COMMAND_KEYS, answers: { ...answersFrom(f), ...options.answers } }
    await context.addInitScript({ content: (await pageHost()).replace('__STANDIN_CONFIG__', JSON.stringify(config)) })
  }
  const page = await context.newPage()
  const errors: Error[] = []
  page.on('pageerror', (e) => errors.push(e))
  await page.goto(`${ORIGIN}/index.html`, { waitUntil: options.noWait ? 'commit' : 'load' })
  return { page, host: new StandInHost(page), context, errors, close: () => context.close() }
}

/** Scripts and watches the stand-in host of one page. */
export class StandInHost {
  constructor(readonly page: Page) {}

  /** Every request the page made, oldest first; only those of `cmd` when given. */
  async calls(cmd?: string): Promise<Call[]> {
    const all = await this.page.evaluate(() => window.__standin.calls())
    return cmd === undefined ? all : all.filter((c) => c.cmd === cmd)
  }

  /** Waits until the page has made at least `count` requests of `cmd`; gives them all. */
  async waitForCalls(cmd: string, count = 1, timeout = 5000): Promise<Call[]> {
    await this.page.waitForFunction(
      ([c, n]) => window.__standin.calls().filter((x) => x.cmd === c).length >= n,
      [cmd, count] as const,
      { timeout, polling: 20 },
    )
    return this.calls(cmd)
  }

  /** Texts the host could not read as a request. */
  refused(): Promise<string[]> {
    return this.page.evaluate(() => window.__standin.refused())
  }

  /** Changes how `cmd` is answered from the next call on. */
  async answer(cmd: string, answer: Answer | Answer[]): Promise<void> {
    await this.page.evaluate(([c, a]) => window.__standin.setAnswer(c, a), [cmd, answer] as const)
  }

  /** Answers the oldest deferred call of `cmd` with a value, once there is one. */
  resolve(cmd: string, value: unknown): Promise<void> {
    return this.settle(cmd, { ok: value })
  }

  /** Rejects the oldest deferred call of `cmd` with a text, once there is one. */
  reject(cmd: string, text: string): Promise<void> {
    return this.settle(cmd, { err: text })
  }

  private async settle(cmd: string, body: { ok: unknown } | { err: string }): Promise<void> {
    await this.page.waitForFunction((c) => window.__standin.pending(c).length > 0, cmd, { timeout: 5000, polling: 20 })
    await this.page.evaluate(([c, b]) => window.__standin.settle(c, b), [cmd, body] as const)
  }

  /** How many listeners of `event` the page holds now. */
  listening(event: string): Promise<number> {
    return this.page.evaluate((e) => window.__standin.listening(e), event)
  }

  /** Emits `event` once the page listens for it, as the program does to every window. */
  async emit(event: string, payload: unknown = null): Promise<void> {
    await this.page.waitForFunction((e) => window.__standin.listening(e) > 0, event, { timeout: 5000, polling: 20 })
    await this.page.evaluate(([e, p]) => window.__standin.emit(e, p), [event, payload] as const)
  }

  /** Hands the page any text as if the host had sent it. */
  async deliverRaw(text: string): Promise<void> {
    await this.page.evaluate((t) => window.__standin.deliverRaw(t), text)
  }
}

declare global {
  interface Window {
    __standin: {
      calls(): Call[]
      refused(): string[]
      setAnswer(cmd: string, answer: Answer | Answer[]): void
      pending(cmd?: string): number[]
      settle(cmd: string, body: { ok: unknown } | { err: string }): boolean
      listening(event: string): number
      emit(event: string, payload: unknown): boolean
      deliverRaw(text: string): void
    }
  }
}
