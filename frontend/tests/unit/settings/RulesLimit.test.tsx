import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { MAX_RULES } from '../../../src/settings/limits'
import { SettingsView } from '../../../src/settings/SettingsView'
import type { AppRule, MediaTarget, Settings } from '../../../src/shared/types'
import { settings as baseSettings, status, targets } from '../../e2e/host/fixtures'
import { installHost, settle, type FakeHost } from '../fakeHost'

// The bound itself is the back end's (1000); a small one keeps the list quick to render here.
vi.mock('../../../src/settings/limits', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../../src/settings/limits')>()),
  MAX_RULES: 3,
}))

let host: FakeHost

beforeEach(() => {
  // jsdom lays nothing out and has no scrolling of its own ("Add rule" scrolls to the new row).
  Element.prototype.scrollIntoView = vi.fn()
  vi.useFakeTimers()
  host = installHost('main')
})
afterEach(async () => {
  cleanup()
  await settle()
  vi.useRealTimers()
})

const rule = (app: string): AppRule => ({ app, mode: 'seek', backSeconds: null, forwardSeconds: null })
const saves = () => host.calls('set_settings').map((r) => (r.args.settings as Settings).rules.map((x) => x.app))
const full = /the most rules there can be \(3\)/

async function open(rules: AppRule[], sessions: MediaTarget[] = targets) {
  host.respond('get_settings', () => ({ ok: { ...baseSettings, rules } }))
  host.respond('set_settings', ({ settings }) => ({ ok: settings }))
  host.respond('get_status', () => ({ ok: status }))
  host.respond('get_sessions', () => ({ ok: sessions }))
  host.respond('autostart_is_enabled', () => ({ ok: false }))
  host.respond('get_audio_apps', () => ({ ok: [] }))
  render(<SettingsView />)
  await act(() => settle())
}

it('adds no rule beyond the most the back end keeps, and says why', async () => {
  expect(MAX_RULES).toBe(3)
  await open([rule('a'), rule('b')])
  const add = screen.getByRole<HTMLButtonElement>('button', { name: 'Add rule' })
  expect(add.disabled).toBe(false)
  expect(screen.queryByText(full)).toBeNull()

  fireEvent.click(add)
  expect(add.disabled).toBe(true)
  expect(screen.getByText(full)).toBeTruthy()
  // However it is asked for (the button, or a shortcut of another section), no fourth rule.
  fireEvent.click(add)
  const shortcuts = screen.getAllByRole('button', { name: 'Keep track skip' })
  for (const b of shortcuts) fireEvent.click(b)
  await act(() => void vi.advanceTimersByTime(350))
  expect(saves()).toEqual([['a', 'b', '']])

  fireEvent.click(screen.getAllByRole('button', { name: 'Remove rule' })[0])
  expect(add.disabled).toBe(false)
  expect(screen.queryByText(full)).toBeNull()
})
