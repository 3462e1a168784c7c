// Measures the mixer in headless Chromium with the stand-in host:
// 1. the time from a poll answer of 50 sessions arriving to the cards being on screen
//    (React's render, then layout, then the next frame), both when the 50 cards are new and
//    when they are updated;
// 2. the page's memory over MINUTES (default 10) of polling at 1 s with changing answers, the
//    Volume section open: JS heap after a forced collection, DOM nodes and event listeners.
//   npm run bench            (SAMPLES=40 MINUTES=2 npm run bench for other figures)
import { mkdirSync, writeFileSync } from 'node:fs'
import type { CDPSession, Page } from 'playwright-core'
import { it } from 'vitest'
import { launchBrowser, openPage } from '../tests/e2e/host'
import { app } from '../tests/e2e/host/fixtures'
import { manySessions } from '../tests/e2e/host/mixerFixtures'

const SAMPLES = Number(process.env.SAMPLES ?? 20)
const MINUTES = Number(process.env.MINUTES ?? 10)
const COUNT = 50

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b)
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))]
  const r = (x: number) => Math.round(x * 10) / 10
  return { median: r(q(0.5)), p90: r(q(0.9)), min: r(s[0]), max: r(s[s.length - 1]) }
}

interface Timing {
  render: number
  layout: number
  frame: number
}

/**
 * Answers the oldest waiting poll with `list` and times, in the page, until the DOM holds
 * `expectTitle` on `expectCards` cards (render), a forced layout of the view (layout) and the
 * next animation frame after it (frame); all from the moment the answer is handed over.
 */
function answerAndTime(page: Page, list: unknown, expectCards: number, expectTitle: string | null): Promise<Timing> {
  return page.evaluate(
    async ([answer, cards, title]) => {
      while (window.__standin.pending('get_now_playing').length === 0) await new Promise((r) => setTimeout(r, 5))
      const done = () =>
        document.querySelectorAll('li').length === cards &&
        (title === null || document.querySelector('li span[title]')?.textContent === title)
      const t0 = performance.now()
      window.__standin.settle('get_now_playing', { ok: answer })
      await new Promise<void>((resolve) => {
        if (done()) return resolve()
        const observer = new MutationObserver(() => {
          if (done()) {
            observer.disconnect()
            resolve()
          }
        })
        observer.observe(document.body, { childList: true, subtree: true, characterData: true })
      })
      const render = performance.now() - t0
      document.querySelector('main')!.getBoundingClientRect()
      const layout = performance.now() - t0
      await new Promise((r) => requestAnimationFrame(r))
      const frame = performance.now() - t0
      return { render, layout, frame }
    },
    [list, expectCards, expectTitle] as const,
  )
}

async function renderTimes() {
  const browser = await launchBrowser()
  try {
    const { page, host, close } = await openPage(browser, {
      label: 'mixer',
      answers: { get_now_playing: { defer: true } },
    })
    await host.emit('mixer-shown')
    const mount: Timing[] = []
    const update: Timing[] = []
    for (let i = 0; i < SAMPLES; i++) {
      // Empty, then 50 new cards; then the same 50 with new titles, positions and states.
      await answerAndTime(page, [], 0, null)
      mount.push(await answerAndTime(page, manySessions(COUNT, 2 * i), COUNT, `Track ${2 * i}-0`))
      update.push(await answerAndTime(page, manySessions(COUNT, 2 * i + 1), COUNT, `Track ${2 * i + 1}-0`))
    }
    await close()
    const summary = (ts: Timing[]) => ({
      'render ms': stats(ts.map((t) => t.render)),
      'render + layout ms': stats(ts.map((t) => t.layout)),
      'to next frame ms': stats(ts.map((t) => t.frame)),
    })
    return { '50 new cards': summary(mount), '50 cards updated': summary(update) }
  } finally {
    await browser.close()
  }
}

interface MemorySample {
  minute: number
  heapMB: number
  nodes: number
  listeners: number
}

async function memory(cdp: CDPSession, page: Page, minute: number): Promise<MemorySample> {
  // The stand-in host keeps every request it saw; that is the test's memory, not the page's.
  await page.evaluate(() => void (window.__standin.calls().length = 0))
  await cdp.send('HeapProfiler.collectGarbage')
  const { metrics } = await cdp.send('Performance.getMetrics')
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]))
  return {
    minute: Math.round(minute * 10) / 10,
    heapMB: Math.round((m.JSHeapUsedSize / 2 ** 20) * 100) / 100,
    nodes: m.Nodes,
    listeners: m.JSEventListeners,
  }
}

async function soak() {
  // Twenty different answers for each list, cycled: sessions change state, title, position and
  // rate, some leave and come back; the applications change volume, mute and peak.
  const sessionRounds = Array.from({ length: 20 }, (_, r) =>
    manySessions(COUNT, r).filter((_, i) => (i + r) % 10 !== 0),
  )
  const appRounds = Array.from({ length: 20 }, (_, r) =>
    Array.from({ length: 8 }, (_, i) =>
      app({
        id: `app${i}.exe`,
        name: `App ${i}`,
        volume: ((i + r) % 10) / 10,
        muted: (i + r) % 7 === 0,
        peak: ((i * r) % 5) / 10,
      }),
    ).filter((_, i) => (i + r) % 4 !== 0),
  )
  const browser = await launchBrowser()
  try {
    const { page, host, close } = await openPage(browser, { label: 'mixer' })
    await page.evaluate(() => localStorage.setItem('mixer.volumeOpen', '1'))
    await page.reload()
    await page.evaluate(
      ([sessions, apps]) => {
        let round = 0
        const next = () => {
          window.__standin.setAnswer('get_now_playing', { ok: sessions[round % sessions.length] })
          window.__standin.setAnswer('get_audio_apps', { ok: apps[round % apps.length] })
          round++
        }
        next()
        setInterval(next, 1000)
      },
      [sessionRounds, appRounds] as const,
    )
    await host.emit('mixer-shown')
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Performance.enable')
    const start = Date.now()
    const samples: MemorySample[] = []
    const every = Math.min(60_000, (MINUTES * 60_000) / 10)
    while (Date.now() - start < MINUTES * 60_000) {
      samples.push(await memory(cdp, page, (Date.now() - start) / 60_000))
      await page.waitForTimeout(every)
    }
    samples.push(await memory(cdp, page, (Date.now() - start) / 60_000))
    await close()
    return { samples }
  } finally {
    await browser.close()
  }
}

it(
  'measures the mixer',
  async () => {
    const render = await renderTimes()
    console.log(`\nA poll answer of ${COUNT} sessions to the screen, ${SAMPLES} samples each (median, p90, min, max):`)
    console.log(JSON.stringify(render, null, 2))

    console.log(`\nMemory over ${MINUTES} min of polling at 1 s with changing answers (after a forced collection):`)
    const { samples } = await soak()
    console.table(samples)
    const first = samples[1] ?? samples[0]
    const last = samples[samples.length - 1]
    console.log(
      `from minute ${first.minute} to ${last.minute}: heap ${first.heapMB} → ${last.heapMB} MB, nodes ${first.nodes} → ${last.nodes}, listeners ${first.listeners} → ${last.listeners}`,
    )

    mkdirSync('test-results', { recursive: true })
    writeFileSync(
      'test-results/bench-mixer.json',
      JSON.stringify({ render, memory: samples, samples: SAMPLES, minutes: MINUTES }, null, 2),
    )
  },
  (MINUTES + 10) * 60_000,
)
