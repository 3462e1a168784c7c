import { Component, type ReactNode } from 'react'
import { errorText } from '../helpers'

/** A render that throws shows its text instead of leaving the window blank. */
export class PageErrorBoundary extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null }

  static getDerivedStateFromError(error: unknown) {
    return { error: errorText(error) }
  }

  componentDidCatch(error: unknown) {
    console.error('the page failed to render:', error)
  }

  render() {
    if (this.state.error !== null) {
      return (
        <p role="alert" className="p-4 text-sm text-red-600">
          {this.state.error}
        </p>
      )
    }
    return this.props.children
  }
}
