import { act, render, screen } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { PageErrorBoundary } from '../../src/shared/components/PageErrorBoundary'
import { markRoot, startPage, windowKind } from '../../src/start'
import { installHost } from './fakeHost'

describe('start markers', () => {
  const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/130.0'
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)'
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15'
  it.each([
    ['mixer', WINDOWS, true, 'mixer', 'other'],
    ['main', WINDOWS, false, 'main', 'other'],
    ['Mixer', WINDOWS, false, 'main', 'other'],
    ['mixer ', LINUX, false, 'main', 'other'],
    ['', LINUX, false, 'main', 'other'],
    ['settings', MAC, false, 'main', 'macos'],
    ['mixer', MAC, true, 'mixer', 'macos'],
  ])('label %j on %s', (label, ua, glass, window, platform) => {
    const root = document.createElement('html')
    root.classList.add('glass')
    markRoot(root, windowKind(label), ua)
    expect(root.classList.contains('glass')).toBe(glass)
    expect(root.getAttribute('data-window')).toBe(window)
    expect(root.getAttribute('data-platform')).toBe(platform)
  })

  it('renders the view the label picks', async () => {
    installHost('mixer')
    document.body.innerHTML = '<div id="root"></div>'
    await act(async () => startPage('mixer'))
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Now playing')
    expect(document.documentElement.classList.contains('glass')).toBe(true)
    expect(document.documentElement.getAttribute('data-platform')).toBe('other')
  })
})

describe('PageErrorBoundary', () => {
  it('shows the text of a render that throws instead of a blank window', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    function Broken(): never {
      throw new Error('title is not text')
    }
    render(
      <PageErrorBoundary>
        <Broken />
      </PageErrorBoundary>,
    )
    expect(screen.getByRole('alert').textContent).toBe('title is not text')
  })
})
