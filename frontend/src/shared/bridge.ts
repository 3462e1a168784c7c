// What the page's views call: the protocol with the host (transport.ts) and one wrapper per
// command the program runs (calls.ts, written from the program's one declaration of them).
export * from './transport'
export * from './calls'
