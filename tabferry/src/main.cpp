// The bridge program's entry; its relay comes with the bridge work.
int main() { return 0; }
