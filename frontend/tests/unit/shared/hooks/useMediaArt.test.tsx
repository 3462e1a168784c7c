import { act, render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { useMediaArt } from '../../../../src/shared/hooks/useMediaArt'
import { installHost, settle } from '../../fakeHost'

function Art({ id }: { id: string | null }) {
  const url = useMediaArt(id)
  return <span data-testid={`art-${id}`}>{url ?? 'none'}</span>
}

const shown = (id: string) => screen.getByTestId(`art-${id}`).textContent

describe('useMediaArt', () => {
  it('asks once per id for the whole page and shows the answer in every component', async () => {
    const host = installHost('mixer')
    host.respond('get_media_art', () => 'defer')
    const first = render(<Art id="a" />)
    expect(shown('a')).toBe('none')
    await act(async () => {
      host.resolve(host.calls('get_media_art')[0], 'data:image/png;base64,AA')
      await settle()
    })
    expect(shown('a')).toBe('data:image/png;base64,AA')
    first.unmount()

    render(<Art id="a" />)
    expect(shown('a')).toBe('data:image/png;base64,AA')
    expect(host.calls('get_media_art').map((r) => r.args)).toEqual([{ artId: 'a' }])
  })

  it.each([
    ['a null answer', (h: ReturnType<typeof installHost>) => h.respond('get_media_art', () => ({ ok: null }))],
    ['a failure', (h: ReturnType<typeof installHost>) => h.respond('get_media_art', () => ({ err: 'engine stopped' }))],
    [
      'an answer that is not a text',
      (h: ReturnType<typeof installHost>) => h.respond('get_media_art', () => ({ ok: 42 })),
    ],
  ])('keeps %s as no artwork and never asks again', async (_, script) => {
    const host = installHost('mixer')
    script(host)
    const view = render(<Art id="b" />)
    await act(settle)
    expect(shown('b')).toBe('none')
    view.unmount()
    render(<Art id="b" />)
    await act(settle)
    expect(host.calls('get_media_art')).toHaveLength(1)
  })

  it('shows no address other than data: and web addresses', async () => {
    const host = installHost('mixer')
    host.respond('get_media_art', () => ({ ok: 'javascript:alert(1)' }))
    render(<Art id="c" />)
    await act(settle)
    expect(shown('c')).toBe('none')
  })

  it('asks nothing for an empty or missing id', async () => {
    const host = installHost('mixer')
    render(
      <>
        <Art id="" />
        <Art id={null} />
      </>,
    )
    await act(settle)
    expect(host.calls('get_media_art')).toHaveLength(0)
  })
})
