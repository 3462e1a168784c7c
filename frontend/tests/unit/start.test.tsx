import { act, render, screen } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { PageErrorBoundary } from '../../src/shared/components/PageErrorBoundary'
import { markRoot, startPage, windowKind } from '../../src/start'
import { installHost } from './fakeHost'

describe('start markers', () => {
  it.each([
    ['mixer', true, 'mixer'],
    ['main', false, 'main'],
    ['Mixer', false, 'main'],
    ['mixer ', false, 'main'],
    ['', false, 'main'],
  ])('label %j', (label, glass, window) => {
    const root = document.createElement('html')
    root.classList.add('glass')
    markRoot(root, windowKind(label))
    expect(root.classList.contains('glass')).toBe(glass)
    expect(root.getAttribute('data-window')).toBe(window)
  })

  it('renders the view the label picks', async () => {
    installHost('mixer')
    document.body.innerHTML = '<div id="root"></div>'
    await act(async () => startPage('mixer'))
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Now playing')
    expect(document.documentElement.classList.contains('glass')).toBe(true)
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
