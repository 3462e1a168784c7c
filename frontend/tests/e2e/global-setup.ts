import { existsSync } from 'node:fs'
import path from 'node:path'
import { CHROMIUM, DIST } from './host'

// The browser tests load the built page; building is the test command's step before them.
export default function setup(): void {
  if (!existsSync(path.join(DIST, 'index.html'))) {
    throw new Error(`no built page in ${DIST}: run "npx vite build" first`)
  }
  if (!existsSync(CHROMIUM)) {
    throw new Error(`no Chromium at ${CHROMIUM}: install Debian's chromium (scripts/setup.sh does)`)
  }
}
