// Screenshots of the built page for a person to look at: both windows in light and dark
// mode with the fixtures, and every icon on the mixer's glass. Written to
// test-results/screens/.  npm run screenshots
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import type { ReactNode } from 'react'
import { renderToStaticMarkup } from 'react-dom/server'
import { it } from 'vitest'
import { PlayingBars } from '../../src/shared/components/PlayingBars'
import * as icons from '../../src/shared/components/icons'
import { launchBrowser, openPage } from './host'

const OUT = path.resolve('test-results/screens')

function IconSheet() {
  const {
    PlayIcon,
    PauseIcon,
    PreviousIcon,
    NextIcon,
    JumpIcon,
    ChevronDownIcon,
    CloseIcon,
    SpeakerIcon,
    DisclosureIcon,
    GearIcon,
  } = icons
  const cells: [string, ReactNode][] = [
    ['Play', <PlayIcon />],
    ['Pause', <PauseIcon />],
    ['Previous', <PreviousIcon />],
    ['Next', <NextIcon />],
    ['Jump back 15', <JumpIcon seconds={15} back />],
    ['Jump fwd 30', <JumpIcon seconds={30} back={false} />],
    ['Jump back 120', <JumpIcon seconds={120} back />],
    ['Chevron', <ChevronDownIcon />],
    ['Close', <CloseIcon />],
    ['Speaker', <SpeakerIcon muted={false} />],
    ['Muted', <SpeakerIcon muted />],
    ['Closed', <DisclosureIcon open={false} />],
    ['Open', <DisclosureIcon open />],
    ['Gear', <GearIcon />],
    ['Bars', <PlayingBars />],
  ]
  // Inline styles: the built sheet holds only the utilities of the page's own markup.
  return (
    <div style={{ display: 'grid', gridTemplateColumns: 'repeat(5, 1fr)', gap: 12, padding: 16, color: 'var(--ink)' }}>
      {cells.map(([name, icon]) => (
        <div
          key={name}
          className="glass-card"
          style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 4, padding: 8, fontSize: 10 }}
        >
          <div
            style={{
              display: 'flex',
              width: 40,
              height: 40,
              alignItems: 'center',
              justifyContent: 'center',
              transform: 'scale(2)',
            }}
          >
            {icon}
          </div>
          <span style={{ color: 'var(--ink-muted)' }}>{name}</span>
        </div>
      ))}
    </div>
  )
}

it('takes screenshots', async () => {
  mkdirSync(OUT, { recursive: true })
  const browser = await launchBrowser()
  try {
    for (const colorScheme of ['light', 'dark'] as const) {
      for (const label of ['mixer', 'main']) {
        const { page, host, close } = await openPage(browser, { label, colorScheme })
        if (label === 'mixer') {
          await page.evaluate(() => (document.body.style.backgroundImage = 'linear-gradient(135deg, #7aa7d6, #d8a1c4)'))
          await host.emit('mixer-shown')
        }
        await host.waitForCalls('get_audio_apps')
        await page.waitForSelector('input[type=range]')
        await page.screenshot({ path: path.join(OUT, `${label}-${colorScheme}.png`), fullPage: true })
        await close()
      }
    }

    const { page, close } = await openPage(browser, { label: 'mixer', reducedMotion: 'reduce' })
    await page.evaluate(
      (markup) => {
        document.body.innerHTML = markup
        document.body.style.background = 'linear-gradient(135deg, #7aa7d6, #d8a1c4)'
      },
      renderToStaticMarkup(<IconSheet />),
    )
    await page.screenshot({ path: path.join(OUT, 'icons.png'), fullPage: true })
    await close()
  } finally {
    await browser.close()
  }
  console.log(`screenshots in ${OUT}`)
})
